// Builds the controls of a layout file. The root element is the window ("Window": size,
// caption, bkcolor, font, fontsize); the elements inside it are controls: Label or Text,
// Button, Edit, Progress, Control, Container (also VerticalLayout and HorizontalLayout) and
// TabLayout, each with its attributes.
#pragma once

#include <string>

#include "control_ui.h"
#include "paint_manager_ui.h"

struct SkinXmlNode;

class CDialogBuilder {
 public:
  // The control tree of the layout `xml`, a file in the resource folder, with the window's
  // attributes given to `manager`; null, with the reason in `error`, when the file is missing
  // or is not such a layout.
  CControlUI* Create(const wchar_t* xml, CPaintManagerUI* manager, std::string* error = nullptr);
  // The same of a layout already read.
  CControlUI* Create(const SkinXmlNode& window, CPaintManagerUI* manager, std::string* error = nullptr);
};
