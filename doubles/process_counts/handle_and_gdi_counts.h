// The handles and GDI objects of the calling process. Where the system does not count these
// for a process (Wine answers GetProcessHandleCount and GetGuiResources with 0), handles are
// the handle values the process answers for and GDI objects the live entries of its GDI
// table. Both are safe to call as the process ends, while threads it cut off may still hold
// locks: neither walks another process's tables nor takes a lock.
#pragma once

long CountProcessHandles();
long CountProcessGdiObjects();

// The process's GDI objects by kind (window and screen device contexts apart from memory ones,
// pens of both sorts together); false where the system counts them itself, for it does not tell
// the kinds apart.
struct GdiObjectKinds {
  long dc = 0, memoryDc = 0, region = 0, bitmap = 0, brush = 0, font = 0, pen = 0, other = 0;
};
bool CountGdiObjectKinds(GdiObjectKinds* kinds);
