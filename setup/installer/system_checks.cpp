/*
 * Checks that the system is Windows 7 with Service Pack 1 or later and that it is 64-bit. A failed
 * check shows its box and then goes through KillParentAndExit, which never returns, so the second
 * check runs only after the first has passed and 0 is returned only when both pass.
 */
#include "system_checks.h"

#include "install_boxes.h"
#include "parent_process.h"

BOOL IsWindowsVersionOrGreater(WORD major, WORD minor, WORD servicePackMajor) {
  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof version;
  version.dwMajorVersion = major;
  version.dwMinorVersion = minor;
  version.wServicePackMajor = servicePackMajor;
  DWORDLONG mask = 0;
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  // All three conditions must hold together, and VerifyVersionInfoW compares them major first,
  // then minor, then the service pack.
  return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
                            mask) != FALSE;
}

BOOL IsWindows7SP1OrGreater(void) { return IsWindowsVersionOrGreater(6, 1, 1); }

int GetSystemBits(void) {
  SYSTEM_INFO info = {};
  GetNativeSystemInfo(&info);
  if (info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
      info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64) {
    return 64;
  }
  return 32;
}

int CheckSystemRequirements(void) {
  if (!IsWindows7SP1OrGreater()) {
    ShowInstallBox(INSTALL_BOX_WINDOWS_TOO_OLD);
    KillParentAndExit();
  }
  if (GetSystemBits() != 64) {
    ShowInstallBox(INSTALL_BOX_NOT_64_BIT);
    KillParentAndExit();
  }
  return 0;
}
