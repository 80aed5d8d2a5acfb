/*
 * Feeds test arguments to the real option parser the way a main would: a program name is put in
 * front and each string's buffer becomes an argv entry.
 */
#include "host_command_line.h"

#include <gtest/gtest.h>

bool ParseHostCommandLine(std::vector<std::wstring> args, HostOptions* options, std::string* error) {
  args.insert(args.begin(), L"streamhost.exe");
  std::vector<wchar_t*> argv;
  // args is a by-value copy, so these buffers stay alive for the whole parse.
  for (std::wstring& arg : args) argv.push_back(&arg[0]);
  return ParseHostOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

void ExpectEachCommandLineRefused(const std::vector<std::vector<std::wstring>>& cases) {
  for (const auto& args : cases) {
    SCOPED_TRACE(std::string(args[0].begin(), args[0].end()));
    HostOptions options;
    std::string error;
    EXPECT_FALSE(ParseHostCommandLine(args, &options, &error));
    EXPECT_FALSE(error.empty());
  }
}
