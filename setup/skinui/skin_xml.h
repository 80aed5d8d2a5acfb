// A reader for the small XML of skin files: one root element with attributes and nested
// elements, comments, the <?xml ...?> prolog, the five named entities and numeric character
// references. Text between elements carries nothing in a skin and is skipped. Input is UTF-8
// (with or without a byte-order mark); names and values come out as wide text.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct SkinXmlNode {
  std::wstring name;
  std::vector<std::pair<std::wstring, std::wstring>> attributes;
  std::vector<SkinXmlNode> children;

  // The value of the attribute, or null when the element has none of that name.
  const wchar_t* Attribute(const wchar_t* key) const;
};

// False, with a message that names the byte offset, when the text is not such a document.
// Nothing is read past the text's last byte.
bool ParseSkinXml(std::string_view utf8, SkinXmlNode* root, std::string* error);
bool LoadSkinXmlFile(const std::wstring& path, SkinXmlNode* root, std::string* error);
