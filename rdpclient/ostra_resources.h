// Resource numbers of OstraClient.exe, shared by ostra.rc and the code that uses them.
#pragma once

#define OSTRA_ICON_RESOURCE 128
#define OSTRA_DIALOG_RESOURCE 102
// The template's one control: the remote-desktop client control, named by its class id.
#define OSTRA_CONTROL_ID 1000
#define OSTRA_CONTROL_CLASS "{54D38BF7-B1EF-4479-9674-1BD6EA465258}"
