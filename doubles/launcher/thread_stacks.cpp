/*
 * Reads, for each thread of a process, its call stack as "module!symbol" names. ThreadStacksOf
 * opens the process, loads its symbols and finds the program image's address range, then hands
 * each listed thread to StackOf. StackOf suspends the thread, walks it as a 32-bit x86 thread, and
 * resumes it.
 */
#include "thread_stacks.h"

#include <dbghelp.h>
#include <psapi.h>
#include <tlhelp32.h>

namespace {

// Caps the frames walked per thread when the client's image is never reached.
const int kMostFrames = 64;

std::string FrameName(HANDLE process, DWORD64 address) {
  // "?" marks a module that cannot be named; with no symbol either, the frame reads "?!".
  std::string name = "?";
  const DWORD64 base = SymGetModuleBase64(process, address);
  char module[MAX_PATH];
  if (base != 0 && GetModuleBaseNameA(process, reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(base)), module,
                                      MAX_PATH) != 0) {
    name = module;
  }
  // SYMBOL_INFO ends in a one-character name, so the buffer adds 256 bytes and MaxNameLen allows
  // 255 of them.
  alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + 256];
  SYMBOL_INFO* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
  symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
  symbol->MaxNameLen = 255;
  DWORD64 displacement = 0;
  name += "!";
  if (SymFromAddr(process, address, &displacement, symbol)) name += symbol->Name;
  return name;
}

ThreadStack StackOf(HANDLE process, DWORD threadId, DWORD64 clientBase, DWORD64 clientEnd) {
  ThreadStack stack;
  stack.threadId = threadId;
  HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                             threadId);
  // A thread that cannot be opened or suspended yields a stack holding only its id.
  if (thread == nullptr) return stack;
  if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
    CloseHandle(thread);
    return stack;
  }
  CONTEXT context = {};
  context.ContextFlags = CONTEXT_FULL;
  if (GetThreadContext(thread, &context)) {
    STACKFRAME64 frame = {};
    frame.AddrPC.Offset = context.Eip;
    frame.AddrPC.Mode = AddrModeFlat;
    frame.AddrFrame.Offset = context.Ebp;
    frame.AddrFrame.Mode = AddrModeFlat;
    frame.AddrStack.Offset = context.Esp;
    frame.AddrStack.Mode = AddrModeFlat;
    for (int i = 0; i < kMostFrames; ++i) {
      // The walk ends when StackWalk64 fails or returns a zero return address.
      if (!StackWalk64(IMAGE_FILE_MACHINE_I386, process, thread, &frame, &context, nullptr,
                       SymFunctionTableAccess64, SymGetModuleBase64, nullptr) ||
          frame.AddrPC.Offset == 0) {
        break;
      }
      stack.frames.push_back(FrameName(process, frame.AddrPC.Offset));
      // Frames are kept up to and including the first one whose address lies in [clientBase,
      // clientEnd).
      if (frame.AddrPC.Offset >= clientBase && frame.AddrPC.Offset < clientEnd) {
        stack.reachedClient = true;
        break;
      }
    }
  }
  ResumeThread(thread);
  CloseHandle(thread);
  return stack;
}

}  // namespace

bool ThreadIdsOf(DWORD pid, std::vector<DWORD>* threads) {
  threads->clear();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  // The snapshot lists the threads of every process, so only those owned by pid are kept.
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == pid) threads->push_back(entry.th32ThreadID);
  }
  CloseHandle(snapshot);
  return true;
}

std::vector<ThreadStack> ThreadStacksOf(DWORD pid) {
  std::vector<ThreadStack> stacks;
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (process == nullptr) return stacks;
  // The first module of a process is its program.
  HMODULE program = nullptr;
  DWORD needed = 0;
  MODULEINFO image = {};
  // SymInitialize with TRUE loads symbols for the modules already in the process, which
  // FrameName's lookups depend on.
  if (SymInitialize(process, nullptr, TRUE) &&
      EnumProcessModules(process, &program, sizeof program, &needed) && program != nullptr &&
      GetModuleInformation(process, program, &image, sizeof image)) {
    const DWORD64 base = reinterpret_cast<ULONG_PTR>(image.lpBaseOfDll);
    std::vector<DWORD> threads;
    ThreadIdsOf(pid, &threads);
    for (DWORD threadId : threads) {
      stacks.push_back(StackOf(process, threadId, base, base + image.SizeOfImage));
    }
    SymCleanup(process);
  }
  CloseHandle(process);
  return stacks;
}
