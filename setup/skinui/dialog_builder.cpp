/*
 * Turns a parsed layout into a control tree. Create by file name checks the resource type, reads
 * the file under the resource folder and hands the root node to Create by node. That overload
 * gives the Window element's size, caption, background colour and font to the paint manager. It
 * then wraps the elements under Window in a nameless CContainerUI, which AddChildren fills depth
 * first in file order. Any failure deletes the partial tree and returns null with the reason.
 */
#include "dialog_builder.h"

#include <stdlib.h>
#include <wchar.h>

#include "skin_values.h"
#include "skin_xml.h"

namespace {

// An unknown element name gives null, which AddChildren reports as an error.
CControlUI* NewControl(const std::wstring& element) {
  if (element == L"Label" || element == L"Text") return new CLabelUI;
  if (element == L"Button") return new CButtonUI;
  if (element == L"Edit") return new CEditUI;
  if (element == L"Progress") return new CProgressUI;
  if (element == L"Control") return new CControlUI;
  if (element == L"Container" || element == L"VerticalLayout" || element == L"HorizontalLayout") {
    return new CContainerUI;
  }
  if (element == L"TabLayout") return new CTabLayoutUI;
  return nullptr;
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

bool AddChildren(const SkinXmlNode& node, CContainerUI* container, std::string* error) {
  for (const SkinXmlNode& child : node.children) {
    CControlUI* control = NewControl(child.name);
    if (control == nullptr) {
      *error = "unknown element <" + Narrow(child.name) + ">";
      return false;
    }
    // The control is added before its attributes and children, so after a later failure, deleting
    // the root also frees this control.
    container->Add(control);
    for (const auto& attribute : child.attributes) {
      control->SetAttribute(attribute.first.c_str(), attribute.second.c_str());
    }
    if (!child.children.empty()) {
      CContainerUI* inner = dynamic_cast<CContainerUI*>(control);
      if (inner == nullptr) {
        *error = "<" + Narrow(child.name) + "> holds elements but is no container";
        return false;
      }
      if (!AddChildren(child, inner, error)) return false;
    }
  }
  return true;
}

}  // namespace

CControlUI* CDialogBuilder::Create(const wchar_t* xml, CPaintManagerUI* manager, std::string* error) {
  std::string reason;
  // Reasons always have somewhere to go: the caller's string, or a local one when error is null.
  std::string& why = error != nullptr ? *error : reason;
  if (CPaintManagerUI::GetResourceType() != UILIB_FILE) {
    why = "only skins of plain files are supported";
    return nullptr;
  }
  std::wstring path = std::wstring(CPaintManagerUI::GetResourcePath().GetData()) + xml;
  SkinXmlNode window;
  if (!LoadSkinXmlFile(path, &window, &why)) return nullptr;
  return Create(window, manager, &why);
}

CControlUI* CDialogBuilder::Create(const SkinXmlNode& window, CPaintManagerUI* manager, std::string* error) {
  std::string reason;
  std::string& why = error != nullptr ? *error : reason;
  if (window.name != L"Window") {
    why = "the root element is not <Window>";
    return nullptr;
  }
  SIZE size;
  if (ParseSkinSize(window.Attribute(L"size"), &size)) manager->SetInitSize(size);
  RECT caption;
  if (ParseSkinRect(window.Attribute(L"caption"), &caption)) manager->SetCaptionRect(caption);
  COLORREF color;
  if (ParseSkinColor(window.Attribute(L"bkcolor"), &color)) manager->SetBkColor(color);
  const wchar_t* fontSize = window.Attribute(L"fontsize");
  // Without fontsize the height is 12; a value that _wtoi cannot read gives 0, which
  // SetDefaultFont also turns into 12.
  manager->SetDefaultFont(window.Attribute(L"font"), fontSize != nullptr ? _wtoi(fontSize) : 12);

  CContainerUI* root = new CContainerUI;
  if (!AddChildren(window, root, &why)) {
    delete root;
    return nullptr;
  }
  return root;
}
