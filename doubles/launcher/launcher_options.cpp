/*
 * Reads the arguments as name/value pairs until "--", then takes the next argument as the client
 * program and the rest as its arguments. --record and --plexcore-config are required. A repeated
 * single-valued option replaces the earlier value, while each --env adds a pair.
 */
#include "launcher_options.h"

#include <stdlib.h>

#include "text_utf8.h"

namespace {

bool ApplyOption(const std::wstring& name, const std::wstring& value, LauncherOptions* options,
                 std::string* error) {
  if (name == L"--record") {
    options->recordPath = value;
  } else if (name == L"--plexcore-template") {
    options->plexcoreTemplatePath = value;
  } else if (name == L"--plexcore-config") {
    options->plexcoreConfigPath = value;
  } else if (name == L"--script") {
    options->scriptPath = value;
  } else if (name == L"--timeout") {
    wchar_t* end = nullptr;
    // Base 10 only, unlike the script's numbers.
    unsigned long ms = wcstoul(value.c_str(), &end, 10);
    // INFINITE would let a session run for ever; the launcher must always end.
    if (value.empty() || *end != 0 || ms == 0 || ms >= INFINITE) {
      *error = "bad --timeout " + ToUtf8(value);
      return false;
    }
    options->timeoutMs = ms;
  } else if (name == L"--cwd") {
    options->workingDir = value;
  } else if (name == L"--command-tail") {
    options->commandTail = value;
  } else if (name == L"--env") {
    // Splits at the first '=', so "A=b=c" gives name A and value "b=c"; an empty value is allowed,
    // an empty name is not.
    size_t equals = value.find(L'=');
    if (equals == std::wstring::npos || equals == 0) {
      *error = "bad --env " + ToUtf8(value) + " (NAME=VALUE)";
      return false;
    }
    options->env.emplace_back(value.substr(0, equals), value.substr(equals + 1));
  } else {
    *error = "unknown option " + ToUtf8(name);
    return false;
  }
  return true;
}

}  // namespace

bool ParseLauncherOptions(int argc, wchar_t** argv, LauncherOptions* options, std::string* error) {
  int i = 1;
  for (; i < argc; ++i) {
    std::wstring name = argv[i];
    if (name == L"--") {
      ++i;
      break;
    }
    // Every option takes a value, so a trailing name with none fails.
    if (i + 1 >= argc) {
      *error = "missing value after " + ToUtf8(name);
      return false;
    }
    if (!ApplyOption(name, argv[++i], options, error)) return false;
  }
  if (options->recordPath.empty()) return *error = "no --record", false;
  if (options->plexcoreConfigPath.empty()) return *error = "no --plexcore-config", false;
  // Without "--", the loop leaves i at argc and this fails, as it does when nothing follows "--".
  if (i >= argc) return *error = "no client program after --", false;
  options->clientProgram = argv[i];
  options->clientArgs.assign(argv + i + 1, argv + argc);
  return true;
}
