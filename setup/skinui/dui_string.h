// The layer's text type: wide text with printf-style formatting.
#pragma once

#include <string>

class CDuiString {
 public:
  CDuiString() = default;
  CDuiString(const wchar_t* text) : m_text(text != nullptr ? text : L"") {}  // NOLINT: as text
  CDuiString(const std::wstring& text) : m_text(text) {}                     // NOLINT: as text

  const wchar_t* GetData() const { return m_text.c_str(); }
  operator const wchar_t*() const { return m_text.c_str(); }  // NOLINT: used as text
  int GetLength() const { return static_cast<int>(m_text.size()); }
  bool IsEmpty() const { return m_text.empty(); }

  // Replaces the text with the formatted one; returns its length.
  int Format(const wchar_t* format, ...);

  bool operator==(const wchar_t* other) const { return m_text == (other != nullptr ? other : L""); }

 private:
  std::wstring m_text;
};
