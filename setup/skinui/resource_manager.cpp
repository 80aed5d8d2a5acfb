/*
 * Reads a named resource list from the resource folder only to see that it parses; the parsed tree
 * is dropped, and numeric IDs or other resource types give false.
 */
#include "resource_manager.h"

#include <string>

#include "paint_manager_ui.h"
#include "skin_xml.h"

CResourceManager* CResourceManager::GetInstance() {
  // Trivially destructible, so nothing runs at process exit.
  static CResourceManager instance;
  return &instance;
}

bool CResourceManager::LoadResource(STRINGorID xml, const wchar_t* type) {
  if (IS_INTRESOURCE(xml.m_lpstr) || CPaintManagerUI::GetResourceType() != UILIB_FILE) return false;
  std::wstring path = std::wstring(CPaintManagerUI::GetResourcePath().GetData()) + xml.m_lpstr;
  SkinXmlNode list;
  return LoadSkinXmlFile(path, &list, nullptr);
}
