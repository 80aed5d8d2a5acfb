// The slot this process serves and that slot's settings from "OstraDesktop.ini" and its
// stored-password file. Slot number N (1 to 6) names the sections "LoginInfo<N-1>" and
// "SettingInfo<N-1>", the file "Config\LoginInfo<N-1>.txt" and slot N-1 of the shared-data
// library.
#pragma once

#include "stored_password.h"

enum {
  SLOT_COUNT = 6,
  SLOT_TEXT_SIZE = 260,  // every text value with its NUL; a longer one is cut
};

// The slot number from the command line; set once at start-up.
extern int inIniloca;

// The value of the last character of `commandLine`: a digit gives 0 to 9, anything else
// (or an empty line) 0.
int SlotNumberFromCommandLine(const char* commandLine);
// 1 to 6: a slot of the launcher.
bool IsSlotNumber(int slotNumber);

struct SlotSettings {
  char pcName[SLOT_TEXT_SIZE];    // "PcName": the full-screen window's title
  char server[SLOT_TEXT_SIZE];    // "Server"; empty: not configured
  int domainRdp;                  // "IsdomainRDP"; 1 puts the domain before the user name
  char userName[SLOT_TEXT_SIZE];  // "UserName", as domain\user when domainRdp is 1
  int port;                       // "Port"; 0 keeps the control's default
  char password[STORED_PASSWORD_FILE_MAX];  // from the stored-password file; empty without
  char domain[SLOT_TEXT_SIZE];    // "Domain"
  int colorDepth;                 // "ColorDepth" of "SettingInfo<N-1>"; 0 keeps the default
};

// One entry per slot, indexed by N-1; only the entry of this process's slot is filled.
extern SlotSettings g_slotSettings[SLOT_COUNT];

// The connecting text of the language file (empty when no language file applies).
extern char g_connectingText[SLOT_TEXT_SIZE];

// A key number as atoi reads it: leading decimal digits after an optional sign, 0 without.
int KeyNumber(const char* text);

// True when `text` is the number 0 ("0", "00", "-0", blanks around it), false for any other
// text, a word such as "yes" included.
bool IsNumberZero(const char* text);

// The language file for a system locale: "Lan_cha.ini" for 0x804, "Lan_en.ini" for 0x409,
// "" for any other.
const char* LanguageFileForLocale(unsigned long lcid);
