/*
 * Splits an extended dialog template (version 1, signature 0xFFFF) in two. Items whose class name
 * is text starting with '{' become TemplateControl entries; everything else is copied into a new
 * template with the reduced item count and without WS_VISIBLE. A Reader walks the bytes with
 * bounds checks, and any field that runs past the end fails the whole split. Copied items are
 * re-aligned to 4 bytes, because dropped items shift the offsets of the ones after them.
 */
#include "dialog_template.h"

#include <string.h>

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
size_t AlignUp(size_t at, size_t to) { return (at + to - 1) / to * to; }

// Walks the template's fields, refusing to step past its end.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t At() const { return at_; }
  bool Skip(size_t bytes) {
    // Written as bytes > size_ - at_ so the check cannot overflow; at_ never passes size_.
    if (bytes > size_ - at_) return false;
    at_ += bytes;
    return true;
  }
  bool Align(size_t to) {
    size_t aligned = AlignUp(at_, to);
    if (aligned > size_) return false;
    at_ = aligned;
    return true;
  }
  // A name or number field: 0x0000 (none), 0xFFFF and a 16-bit number, or a text up to
  // its NUL. The text, if any, into *text.
  bool NameOrNumber(std::wstring* text) {
    if (2 > size_ - at_) return false;
    uint16_t first = Get16(data_ + at_);
    if (first == 0x0000) return Skip(2);
    // 0xFFFF takes 4 bytes, the marker and its number. A class named by number leaves the text
    // empty, so that item is kept.
    if (first == 0xFFFF) return Skip(4);
    return Text(text);
  }
  // Characters are read as little-endian 16-bit units; a text with no NUL before the end fails.
  bool Text(std::wstring* text) {
    for (;;) {
      if (2 > size_ - at_) return false;
      wchar_t c = static_cast<wchar_t>(Get16(data_ + at_));
      at_ += 2;
      if (c == 0) return true;
      if (text != nullptr) *text += c;
    }
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

bool SplitDialogTemplate(const void* data, size_t size, SplitTemplate* split) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (bytes == nullptr || size < DLGEX_HEADER_FIXED_SIZE || Get16(bytes + DLGEX_OFFSET_VERSION) != 1 ||
      Get16(bytes + DLGEX_OFFSET_SIGNATURE) != 0xFFFF) {
    return false;
  }
  split->style = Get32(bytes + DLGEX_OFFSET_STYLE);
  split->controls.clear();
  const int count = Get16(bytes + DLGEX_OFFSET_ITEM_COUNT);

  Reader reader(bytes, size);
  // After the fixed header come the menu and class fields, then the title.
  if (!reader.Skip(DLGEX_HEADER_FIXED_SIZE) || !reader.NameOrNumber(nullptr) ||
      !reader.NameOrNumber(nullptr) || !reader.Text(nullptr)) {
    return false;
  }
  if (split->style & (DS_SETFONT | DS_SHELLFONT)) {
    // Point size, weight, italic and character set, then the face name.
    if (!reader.Skip(6) || !reader.Text(nullptr)) return false;
  }
  split->bytes.assign(bytes, bytes + reader.At());

  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (!reader.Align(4)) return false;
    size_t start = reader.At();
    std::wstring className;
    if (!reader.Skip(DLGEX_ITEM_FIXED_SIZE) || !reader.NameOrNumber(&className) ||
        !reader.NameOrNumber(nullptr) || !reader.Skip(2)) {
      return false;
    }
    // The two bytes just skipped hold the size of the item's extra data, which is skipped in turn.
    uint16_t extra = Get16(bytes + reader.At() - 2);
    if (!reader.Skip(extra)) return false;
    const uint8_t* item = bytes + start;
    // Only a name starting with '{' counts as a class id; Dialog hosts these controls itself.
    if (!className.empty() && className[0] == L'{') {
      TemplateControl control;
      control.id = static_cast<int>(Get32(item + DLGEX_ITEM_OFFSET_ID));
      control.classId = className;
      control.style = Get32(item + DLGEX_ITEM_OFFSET_STYLE);
      control.exStyle = Get32(item + DLGEX_ITEM_OFFSET_EX_STYLE);
      const uint8_t* box = item + DLGEX_ITEM_OFFSET_X;
      int16_t x = static_cast<int16_t>(Get16(box)), y = static_cast<int16_t>(Get16(box + 2));
      int16_t cx = static_cast<int16_t>(Get16(box + 4)), cy = static_cast<int16_t>(Get16(box + 6));
      // Example: x 10, y 20, cx 50, cy 14 give the rect 10,20 to 60,34, still in dialog units.
      control.dialogUnits = RECT{x, y, x + cx, y + cy};
      split->controls.push_back(control);
      continue;
    }
    split->bytes.resize(AlignUp(split->bytes.size(), 4), 0);
    split->bytes.insert(split->bytes.end(), item, bytes + reader.At());
    ++kept;
  }
  split->bytes.resize(AlignUp(split->bytes.size(), 4), 0);
  // Example: 5 items, of which 2 are class-id controls, leave kept at 3.
  Put16(split->bytes.data() + DLGEX_OFFSET_ITEM_COUNT, static_cast<uint16_t>(kept));
  // The layer shows the dialog itself (see Dialog::DoModal).
  Put32(split->bytes.data() + DLGEX_OFFSET_STYLE, split->style & ~static_cast<DWORD>(WS_VISIBLE));
  return true;
}
