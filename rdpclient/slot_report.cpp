/*
 * Writes the settings loaded for this process's slot to the file named by OSTRA_TEST_SLOT_REPORT,
 * replacing that file's content.
 */
#include "slot_report.h"

#include <windows.h>
#include <stdio.h>

#include "slot_settings.h"

void WriteSlotReportForTests(int slotNumber, const char* programFolder, const char* languageFile) {
  char path[MAX_PATH];
  DWORD length = GetEnvironmentVariableA("OSTRA_TEST_SLOT_REPORT", path, sizeof path);
  // When the buffer is too small, GetEnvironmentVariableA returns the size it needs, so a length
  // of sizeof path or more means the path did not fit and nothing is written.
  if (length == 0 || length >= sizeof path || !IsSlotNumber(slotNumber)) return;
  FILE* file = fopen(path, "wb");
  if (file == nullptr) return;
  const SlotSettings& slot = g_slotSettings[slotNumber - 1];
  fprintf(file, "slot=%d\n", slotNumber);
  fprintf(file, "pcName=%s\nserver=%s\ndomainRdp=%d\nuserName=%s\nport=%d\n", slot.pcName,
          slot.server, slot.domainRdp, slot.userName, slot.port);
  fprintf(file, "password=%s\ndomain=%s\ncolorDepth=%d\n", slot.password, slot.domain,
          slot.colorDepth);
  fprintf(file, "languageFile=%s\nconnectingText=%s\nprogramFolder=%s\n", languageFile,
          g_connectingText, programFolder);
  fclose(file);
}
