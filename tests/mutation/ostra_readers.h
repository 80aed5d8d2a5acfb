// The remote-desktop client's readers of files from outside: "OstraDesktop.ini", the
// language files and the stored-password file.
#pragma once

#include "mutation_run.h"

extern const MutationReader kSlotSettingsReader;
extern const MutationReader kLanguageFileReader;
extern const MutationReader kStoredPasswordReader;
