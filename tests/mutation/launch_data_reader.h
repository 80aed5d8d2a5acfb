// The streaming client's reader of the launcher's record: the 128-byte ClientLaunchData that
// the shared-data library hands over.
#pragma once

#include "mutation_run.h"

extern const MutationReader kLaunchDataReader;
