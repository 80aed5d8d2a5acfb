/*
 * Holds the process's slot number, the six slots' settings and the connecting text. It also holds
 * the small readers the loading code relies on: the slot digit of the command line, a key's number
 * clamped to the int range, the plain-zero test and the locale's language file.
 */
#include "slot_settings.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

int inIniloca;
SlotSettings g_slotSettings[SLOT_COUNT];
char g_connectingText[SLOT_TEXT_SIZE];

int SlotNumberFromCommandLine(const char* commandLine) {
  if (commandLine == nullptr || commandLine[0] == 0) return 0;
  // Only the last character counts: "slot 12" gives 2, and a line ending in a blank gives 0.
  char last = commandLine[strlen(commandLine) - 1];
  return last >= '0' && last <= '9' ? last - '0' : 0;
}

bool IsSlotNumber(int slotNumber) { return slotNumber >= 1 && slotNumber <= SLOT_COUNT; }

int KeyNumber(const char* text) {
  // strtol where atoi's overflow is left undefined: beyond the int range it saturates.
  long value = strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool IsNumberZero(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '+' || *p == '-') ++p;
  if (*p != '0') return false;
  while (*p == '0') ++p;
  while (*p == ' ' || *p == '\t') ++p;
  return *p == 0;
}

const char* LanguageFileForLocale(unsigned long lcid) {
  switch (lcid) {
    case 0x804: return "Lan_cha.ini";
    case 0x409: return "Lan_en.ini";
    default: return "";
  }
}
