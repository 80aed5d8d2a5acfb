// One run of the client under test: start it, answer its boxes, send the script's commands,
// and end when it ends or the time is up. Runs on the thread that owns the notice window,
// whose messages it pumps meanwhile.
#pragma once

#include "command_script.h"
#include "launcher_library.h"
#include "launcher_options.h"
#include "record_file.h"
#include "script_runner.h"

// The client's exit code, or a LauncherExitCode. Never returns later than
// options.timeoutMs after the launcher's start (plus the time to kill the client).
// Commands go to the window that the library's GetKestrioWnd answers.
int RunClientSession(const LauncherOptions& options, const CommandScript& script,
                     const LauncherLibrary& library, RecordFile* record, ScriptRunner* runner);
