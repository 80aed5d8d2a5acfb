// Resource numbers of Kestrio.exe, shared by kestrio.rc and the code that loads them.
#pragma once

#define KESTRIO_ICON_RESOURCE 110
