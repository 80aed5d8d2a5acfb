// One run of the stream-host double: listen, announce the ports, serve clients until the
// run's time is up.
#pragma once

#include "host_options.h"

// Returns the process exit code (host_exit_codes.h). Problems before the record exists go
// to standard error.
int RunStreamHost(const HostOptions& options);
