// The test build's side of stream/test_settings.h and client/video_test_settings.h: every setting
// is read here, from the process environment itself rather than the C runtime's copy, so that a
// test's SetEnvironmentVariable is seen.
#include "kestrio_test_settings.h"

#include <windows.h>

#include <errno.h>
#include <stdlib.h>

#include "named_record.h"
#include "test_settings.h"
#include "video_test_settings.h"

void (*g_pictureShownObserver)(uint32_t frameNumber) = nullptr;

namespace {

// The variable's whole number of milliseconds when it is at least `least`, or `otherwise`.
DWORD MillisecondsSetting(const char* name, DWORD least, DWORD otherwise) {
  char text[16];
  DWORD length = GetEnvironmentVariableA(name, text, sizeof(text));
  if (length == 0 || length >= sizeof(text)) return otherwise;
  if (text[0] < '0' || text[0] > '9') return otherwise;
  char* end = nullptr;
  errno = 0;
  unsigned long value = strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < least || value > 0x7fffffffUL) return otherwise;
  return static_cast<DWORD>(value);
}

BOOL CALLBACK LoadDecoderServiceDll(PINIT_ONCE, PVOID, PVOID* loaded) {
  *loaded = nullptr;
  wchar_t path[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"" DXVA2_SERVICE_DLL_ENV_VAR, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  HMODULE library = LoadLibraryW(path);  // kept for the life of the process
  if (library != nullptr) {
    *loaded = reinterpret_cast<PVOID>(GetProcAddress(library, DXVA2_SERVICE_DLL_EXPORT));
  }
  return TRUE;
}

// The program's own image: its code and the libraries linked into it. Read from the headers the
// loader mapped, without its lock.
bool InProgramImage(const void* address) {
  const BYTE* base = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
  const LONG headersAt = reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew;
  const IMAGE_NT_HEADERS* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + headersAt);
  const BYTE* at = static_cast<const BYTE*>(address);
  return at >= base && at < base + headers->OptionalHeader.SizeOfImage;
}

}  // namespace

DWORD ControlStreamWaitMs(void) {
  return MillisecondsSetting(ENET_WAIT_ENV_VAR, 1, CONTROL_STREAM_WAIT_MS);
}

DWORD StatisticsSecondMs(void) {
  return MillisecondsSetting(STATS_SECOND_ENV_VAR, 1, STATISTICS_SECOND_MS);
}

DWORD InputSendPauseMs(void) { return MillisecondsSetting(INPUT_SEND_PAUSE_ENV_VAR, 1, 0); }

DWORD RebuildPauseMs(DWORD specifiedMs) {
  static const DWORD kNotSet = 0xffffffff;
  static DWORD overrideMs = MillisecondsSetting(REBUILD_PAUSE_ENV_VAR, 0, kNotSet);
  return overrideMs != kNotSet ? overrideMs : specifiedMs;
}

GetDecoderServiceFn DecoderServiceOverride(void) {
  static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  PVOID loaded = nullptr;
  InitOnceExecuteOnce(&once, LoadDecoderServiceDll, nullptr, &loaded);
  return reinterpret_cast<GetDecoderServiceFn>(loaded);
}

void PictureShown(uint32_t frameNumber) {
  if (g_pictureShownObserver != nullptr) g_pictureShownObserver(frameNumber);
}

void ProcessEndReached(int exitCode) {
  char line[64];
  wsprintfA(line, "end pid=%lu code=%d\n", GetCurrentProcessId(), exitCode);
  AppendToNamedRecord(L"" END_RECORD_ENV_VAR, line);
}

void CrashReached(const EXCEPTION_RECORD* exception) {
  // The start of the module or mapping the address lies in tells whose code faulted.
  MEMORY_BASIC_INFORMATION region = {};
  VirtualQuery(exception->ExceptionAddress, &region, sizeof region);
  char line[160];
  wsprintfA(line, "crash pid=%lu code=0x%08lx address=0x%08lx base=0x%08lx in-program=%d\n",
            GetCurrentProcessId(), exception->ExceptionCode,
            reinterpret_cast<uintptr_t>(exception->ExceptionAddress),
            reinterpret_cast<uintptr_t>(region.AllocationBase),
            InProgramImage(exception->ExceptionAddress) ? 1 : 0);
  AppendToNamedRecord(L"" END_RECORD_ENV_VAR, line);
}
