// Where the threads of a client the launcher has to kill stood: each thread's frames from the
// innermost out to the first one in the client's own image (its code and the libraries linked
// into it), each told by its module and, where the module exports one, the nearest symbol. The
// frames above the client's tell what call of the client's the thread was inside: a wait of its
// own, or the system's code (a box, the window's drawing) that never gave it back.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct ThreadStack {
  DWORD threadId = 0;
  // "module!symbol" (symbol empty where none is known), innermost first; the last one is the
  // client's own frame when reachedClient.
  std::vector<std::string> frames;
  bool reachedClient = false;
};

// The threads process `pid` has now; false when the system cannot list them.
bool ThreadIdsOf(DWORD pid, std::vector<DWORD>* threads);

// The stacks of every thread of process `pid`, each suspended while it is read; empty when the
// process cannot be read.
std::vector<ThreadStack> ThreadStacksOf(DWORD pid);
