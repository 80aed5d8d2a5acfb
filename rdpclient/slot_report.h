// Settings that only tests use, each read in this one place.
//
// OSTRA_TEST_SLOT_REPORT: a file path. Once the slot's settings are loaded, the client
// writes there what it loaded, one "name=value" line each (values as the client holds them,
// in the ANSI code page): slot, pcName, server, domainRdp, userName, port, password, domain,
// colorDepth, languageFile, connectingText, programFolder. Unset or empty: nothing is
// written.
#pragma once

void WriteSlotReportForTests(int slotNumber, const char* programFolder, const char* languageFile);
