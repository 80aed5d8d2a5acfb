/*
 * Parses a small subset of XML from UTF-8 bytes into a tree of SkinXmlNode with wide-text names
 * and attribute values. Reader walks the text once by recursive descent, using a byte offset.
 * Document handles the byte order mark and the comments and processing instructions around a
 * single root. Element reads attributes, then child elements, skipping text in content. Every
 * failure goes through Fail and returns false up the chain. LoadSkinXmlFile reads a whole file,
 * and ParseSkinXml resets the output tree on failure.
 */
#include "skin_xml.h"

#include <windows.h>

#include <stdint.h>
#include <string.h>

namespace {

// Deep enough for any layout; a bound keeps hostile input from exhausting the stack.
const int kMaxDepth = 64;

class Reader {
 public:
  explicit Reader(std::string_view text) : m_text(text) {}

  bool Document(SkinXmlNode* root) {
    // A leading UTF-8 byte order mark is skipped.
    if (m_text.compare(0, 3, "\xEF\xBB\xBF") == 0) m_at = 3;
    if (!Misc()) return false;
    if (!Peek("<")) return Fail("no root element");
    if (!Element(root, 0)) return false;
    if (!Misc()) return false;
    if (m_at != m_text.size()) return Fail("content after the root element");
    return true;
  }

  const std::string& Error() const { return m_error; }

 private:
  bool Fail(const char* what) {
    // The first failure's message and offset are kept; later calls leave them.
    if (m_error.empty()) m_error = std::string(what) + " at byte " + std::to_string(m_at);
    return false;
  }

  bool Peek(const char* literal) const { return m_text.compare(m_at, strlen(literal), literal) == 0; }

  void SkipBlanks() {
    while (m_at < m_text.size() && IsBlank(m_text[m_at])) ++m_at;
  }

  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  static bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':';
  }

  // Blanks, comments and processing instructions between elements.
  bool Misc() {
    for (;;) {
      SkipBlanks();
      if (Peek("<!--")) {
        size_t end = m_text.find("-->", m_at + 4);
        if (end == std::string::npos) return Fail("unterminated comment");
        m_at = end + 3;
      } else if (Peek("<?")) {
        size_t end = m_text.find("?>", m_at + 2);
        if (end == std::string::npos) return Fail("unterminated processing instruction");
        m_at = end + 2;
      } else if (Peek("<!")) {
        return Fail("declarations are not supported");
      } else {
        return true;
      }
    }
  }

  bool Name(std::string* name) {
    size_t start = m_at;
    while (m_at < m_text.size() && IsNameChar(m_text[m_at])) ++m_at;
    if (m_at == start) return Fail("expected a name");
    name->assign(m_text, start, m_at - start);
    return true;
  }

  static void AppendUtf8(uint32_t code, std::string* out) {
    // Writes one to four bytes by range: 0xE9 gives C3 A9, and 0x20AC gives E2 82 AC.
    if (code < 0x80) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (code >> 6)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (code >> 12)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (code >> 18)));
      out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  bool Entity(std::string* out) {
    size_t end = m_text.find(';', m_at);
    // The ';' must be within 12 bytes of the '&', which bounds the reference's length; &amp; and
    // &#x10FFFF; both fit.
    if (end == std::string::npos || end - m_at > 12) return Fail("unterminated entity");
    std::string name(m_text.substr(m_at + 1, end - m_at - 1));
    static const struct {
      const char* name;
      char value;
    } kNamed[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& named : kNamed) {
      if (name == named.name) {
        out->push_back(named.value);
        m_at = end + 1;
        return true;
      }
    }
    // Otherwise only numeric references remain: &#65; is decimal and &#x41; hexadecimal, both 'A'.
    if (name.size() < 2 || name[0] != '#') return Fail("unknown entity");
    bool hex = name[1] == 'x' || name[1] == 'X';
    const char* digits = name.c_str() + (hex ? 2 : 1);
    if (*digits == '\0') return Fail("empty character reference");
    uint32_t code = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
      int digit;
      if (*p >= '0' && *p <= '9') {
        digit = *p - '0';
      } else if (hex && *p >= 'a' && *p <= 'f') {
        digit = *p - 'a' + 10;
      } else if (hex && *p >= 'A' && *p <= 'F') {
        digit = *p - 'A' + 10;
      } else {
        return Fail("bad character reference");
      }
      code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
      // Checked after each digit, so code stays at most 0x10FFFF before the next multiply and
      // never overflows 32 bits.
      if (code > 0x10FFFF) return Fail("character reference out of range");
    }
    // Zero and UTF-16 surrogate values are not characters and are refused.
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return Fail("character reference out of range");
    AppendUtf8(code, out);
    m_at = end + 1;
    return true;
  }

  bool Value(std::wstring* value) {
    if (m_at >= m_text.size() || (m_text[m_at] != '"' && m_text[m_at] != '\'')) {
      return Fail("expected a quoted value");
    }
    char quote = m_text[m_at++];
    std::string utf8;
    for (;;) {
      if (m_at >= m_text.size()) return Fail("unterminated value");
      char c = m_text[m_at];
      if (c == quote) break;
      // A raw '<' in a value is refused; it must be written &lt;.
      if (c == '<') return Fail("'<' in a value");
      if (c == '&') {
        // Entity consumes through the ';' itself, so m_at is not advanced here.
        if (!Entity(&utf8)) return false;
      } else {
        utf8.push_back(c);
        ++m_at;
      }
    }
    ++m_at;
    // Entities were decoded into UTF-8 first, so the whole value is converted once.
    return Widen(utf8, value);
  }

  bool Widen(const std::string& utf8, std::wstring* out) {
    out->clear();
    if (utf8.empty()) return true;
    // With MB_ERR_INVALID_CHARS, a malformed byte sequence makes the sizing call return 0, which
    // fails the parse.
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                   static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0) return Fail("text that is not UTF-8");
    out->assign(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        &(*out)[0], size);
    return true;
  }

  bool Element(SkinXmlNode* node, int depth) {
    // Depth counts from 0 at the root, so up to 65 nested levels are accepted.
    if (depth > kMaxDepth) return Fail("elements nested too deeply");
    ++m_at;  // '<'
    std::string name;
    if (!Name(&name)) return false;
    Widen(name, &node->name);
    for (;;) {
      size_t before = m_at;
      SkipBlanks();
      if (Peek("/>")) {
        m_at += 2;
        return true;
      }
      if (Peek(">")) {
        ++m_at;
        break;
      }
      // An attribute must follow at least one blank, so <a b='1'c='2'> fails here.
      if (m_at == before) return Fail("expected blanks before an attribute");
      std::string key;
      if (!Name(&key)) return false;
      SkipBlanks();
      if (!Peek("=")) return Fail("expected '='");
      ++m_at;
      SkipBlanks();
      std::pair<std::wstring, std::wstring> attribute;
      Widen(key, &attribute.first);
      if (!Value(&attribute.second)) return false;
      // Attributes keep file order and every duplicate is kept; SkinXmlNode::Attribute returns the
      // first.
      node->attributes.push_back(attribute);
    }
    // Content: child elements, comments and ignored text, up to the matching end tag.
    for (;;) {
      if (m_at >= m_text.size()) return Fail("unterminated element");
      if (Peek("</")) {
        m_at += 2;
        std::string endName;
        if (!Name(&endName)) return false;
        // An end tag must repeat the start tag's exact name; blanks may come before the '>'.
        if (endName != name) return Fail("end tag does not match");
        SkipBlanks();
        if (!Peek(">")) return Fail("expected '>'");
        ++m_at;
        return true;
      }
      if (Peek("<!--")) {
        size_t end = m_text.find("-->", m_at + 4);
        if (end == std::string::npos) return Fail("unterminated comment");
        m_at = end + 3;
      } else if (Peek("<?") || Peek("<!")) {
        return Fail("markup not allowed in content");
      } else if (Peek("<")) {
        node->children.emplace_back();
        if (!Element(&node->children.back(), depth + 1)) return false;
      } else if (m_text[m_at] == '&') {
        std::string ignored;
        // Entities in ignored text are still checked, so a bad one fails the parse.
        if (!Entity(&ignored)) return false;
      } else {
        // Any other byte is text, which the content does not keep.
        ++m_at;
      }
    }
  }

  std::string_view m_text;
  size_t m_at = 0;
  std::string m_error;
};

}  // namespace

const wchar_t* SkinXmlNode::Attribute(const wchar_t* key) const {
  // Linear search with an exact, case-sensitive match; the first of duplicate keys wins, and an
  // absent key gives null.
  for (const auto& attribute : attributes) {
    if (attribute.first == key) return attribute.second.c_str();
  }
  return nullptr;
}

bool ParseSkinXml(std::string_view utf8, SkinXmlNode* root, std::string* error) {
  *root = SkinXmlNode();
  // The tree is cleared first and again on failure, so the caller never sees a partial tree.
  Reader reader(utf8);
  if (reader.Document(root)) return true;
  *root = SkinXmlNode();
  if (error != nullptr) *error = reader.Error();
  return false;
}

bool LoadSkinXmlFile(const std::wstring& path, SkinXmlNode* root, std::string* error) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // The message carries GetLastError's code, for example 2 when the file does not exist.
    if (error != nullptr) *error = "cannot open the file, error " + std::to_string(GetLastError());
    return false;
  }
  std::string text;
  char buffer[8192];
  DWORD got = 0;
  bool ok = true;
  // Reads in 8 KiB chunks until ReadFile succeeds with 0 bytes, which is end of file; a failed
  // read discards all the text.
  while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != FALSE) && got > 0) {
    text.append(buffer, got);
  }
  CloseHandle(file);
  if (!ok) {
    if (error != nullptr) *error = "cannot read the file";
    return false;
  }
  return ParseSkinXml(text, root, error);
}
