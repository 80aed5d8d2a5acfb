// The installer's readers of files from outside: its skin files "res.xml" and "DlgMain.xml",
// and a "Config.ini" that an earlier install left, which the installer writes its record into.
#pragma once

#include "mutation_run.h"

extern const MutationReader kResourceListReader;
extern const MutationReader kLayoutReader;
extern const MutationReader kWindowedLayoutReader;
extern const MutationReader kConfigFileReader;
