// The resource list of a skin ("res.xml"): read and checked for form. The controls of this
// layer draw natively and take nothing from it.
#pragma once

#include <windows.h>

// A resource named by text or by number.
class STRINGorID {
 public:
  STRINGorID(const wchar_t* text) : m_lpstr(text) {}                  // NOLINT: as a name
  STRINGorID(UINT id) : m_lpstr(MAKEINTRESOURCEW(id)) {}             // NOLINT: as a number
  const wchar_t* m_lpstr;
};

class CResourceManager {
 public:
  static CResourceManager* GetInstance();

  // Reads the list `xml` from the resource folder; true when it is a well-formed skin file.
  // Only named lists in a folder of plain files can be read; `type` is not used there.
  bool LoadResource(STRINGorID xml, const wchar_t* type = nullptr);

 private:
  CResourceManager() = default;
};
