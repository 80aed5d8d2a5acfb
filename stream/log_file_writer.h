// The application's log-file writer. The core logs through its listener table; only two
// failures of SendEnetMessage are also written straight to the file. The streaming client
// defines it with its log (client/log_file.h); test programs of the core define their own.
#pragma once

// Appends `text`, plain text and never a format, to the client's log file.
void WriteLogFile(const char* text);
