/*
 * Parses the double's command line into a local HostOptions that is copied out only when every
 * argument is accepted, so a failed parse leaves the caller's options untouched. Each argument is
 * a name, usually followed by one value. Media options report their own word count through
 * MediaOptionWords and are applied by ApplyMediaOption. The other names go to the parsers of the
 * host, side and option-reply scripts, which set *error themselves.
 */
#include "host_options.h"

#include <errno.h>
#include <stdlib.h>
#include <wchar.h>

#include "host_text.h"

namespace {

// A run ends by itself; a day is more than any test waits.
const uint32_t kLongestRunMs = 24u * 60u * 60u * 1000u;

bool ParseMs(const std::wstring& text, uint32_t lowest, uint32_t* value) {
  // Signs are refused before wcstoull, which would accept a leading minus and wrap it to a huge
  // value.
  if (text.empty() || text[0] == L'-' || text[0] == L'+') return false;
  wchar_t* end = nullptr;
  errno = 0;
  unsigned long long parsed = wcstoull(text.c_str(), &end, 10);
  // errno catches overflow and *end rejects trailing text such as "10ms"; "0" passes with lowest 0
  // but fails with lowest 1.
  if (errno != 0 || *end != L'\0' || parsed < lowest || parsed > kLongestRunMs) return false;
  *value = static_cast<uint32_t>(parsed);
  return true;
}

// "--option<N>" with N a decimal option number, else false.
bool OptionNumber(const std::wstring& name, uint16_t* option) {
  const std::wstring prefix = L"--option";
  // At least one digit must follow the prefix: "--option" alone and "--option7a" fail, and
  // "--option65536" fails once the number passes 0xffff.
  if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) return false;
  unsigned long number = 0;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < L'0' || name[i] > L'9') return false;
    number = number * 10 + (name[i] - L'0');
    if (number > 0xffff) return false;
  }
  *option = static_cast<uint16_t>(number);
  return true;
}

}  // namespace

bool ParseHostOptions(int argc, wchar_t** argv, HostOptions* options, std::string* error) {
  HostOptions parsed;
  for (int i = 1; i < argc; ++i) {
    std::wstring name = argv[i];
    const int mediaWords = MediaOptionWords(name);
    // A media option of one word takes no value and is applied with an empty one; every other name
    // consumes the next argument.
    if (mediaWords == 1) {
      if (!ApplyMediaOption(name, std::wstring(), &parsed.media, error)) return false;
      continue;
    }
    // A name in last place with no value is an error even when the name itself is unknown.
    if (i + 1 >= argc) {
      *error = "missing value after " + Utf8Of(name);
      return false;
    }
    std::wstring value = argv[++i];
    std::string text = Utf8Of(value);
    uint16_t option = 0;
    if (name == L"--record") {
      parsed.recordPath = value;
    } else if (name == L"--ports-file") {
      parsed.portsPath = value;
    } else if (name == L"--exit-after-ms") {
      if (!ParseMs(value, 1, &parsed.exitAfterMs)) {
        *error = "--exit-after-ms takes 1 to 86400000, not \"" + text + "\"";
        return false;
      }
    } else if (name == L"--disconnect-after-ms") {
      if (!ParseMs(value, 0, &parsed.script.disconnectAfterMs)) {
        *error = "--disconnect-after-ms takes 0 to 86400000, not \"" + text + "\"";
        return false;
      }
      // Giving the option at all switches the timer on, even with 0 ms.
      parsed.script.disconnectAfter = true;
    } else if (name == L"--reply") {
      if (!ParseHandshakeReplies(text, &parsed.script.replies, error)) return false;
    } else if (name == L"--probe-reply") {
      if (!ParseProbeReplies(text, &parsed.side.probes, error)) return false;
    } else if (name == L"--poll-reply") {
      if (!ParsePollReplies(text, &parsed.side.polls, error)) return false;
    } else if (name == L"--cursor-reply") {
      if (!ParseCursorReplies(text, &parsed.side.cursors, error)) return false;
    } else if (name == L"--delay-server") {
      if (!ParseSideServerMode(text, &parsed.side.delayMode, error)) return false;
    } else if (name == L"--cursor-server") {
      if (!ParseSideServerMode(text, &parsed.side.cursorMode, error)) return false;
    } else if (mediaWords == 2) {
      if (!ApplyMediaOption(name, value, &parsed.media, error)) return false;
    } else if (OptionNumber(name, &option)) {
      // The option number picks the script's entry, so a repeated option is parsed into the same
      // entry again.
      if (!ParseOptionReply(text, &parsed.script.options[option], error)) return false;
    } else {
      *error = "unknown option " + Utf8Of(name);
      return false;
    }
  }
  *options = parsed;
  return true;
}
