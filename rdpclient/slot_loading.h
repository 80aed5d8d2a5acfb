// The readers behind the dialog's loading of its slot: the slot's keys of the settings file
// with its stored password, and the connecting text of the language file.
#pragma once

#include "slot_settings.h"

// Reads the keys of slot index `slotIndex` from the settings file `iniPath` (null: every key
// reads as empty) and the slot's stored password into `slot`. False when the slot is not
// configured (no "Server" or no "UserName"); only the keys up to those two are read then.
bool ReadSlotSettings(const char* iniPath, int slotIndex, SlotSettings* slot);
// The "ConnectingText" of the language file at `languagePath` into `text`, empty without one.
void ReadConnectingText(const char* languagePath, char text[SLOT_TEXT_SIZE]);
