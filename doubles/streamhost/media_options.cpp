/*
 * Applies the media part of the command line, in wide-character words, to MediaOptions. A caller
 * first asks MediaOptionWords how many words a name takes, then hands the name and value to
 * ApplyMediaOption. That function range-checks numbers against the kNumbers table and parses
 * impairment rules through ParseImpairRule, appending them in the order given.
 */
#include "media_options.h"

#include <errno.h>
#include <wchar.h>

#include "host_text.h"

namespace {

struct NumberOption {
  const wchar_t* name;
  uint64_t lowest;
  uint64_t highest;
};

// The ranges are inclusive, and each fits its field, so the casts in ApplyMediaOption are exact.
const NumberOption kNumbers[] = {
    {L"--fps", 1, 1000},
    {L"--video-bitrate", 1, 100000000000ull},
    {L"--video-first-seq", 0, 0xffff},
    {L"--video-first-frame", 0, 0xffffffffull},
    {L"--audio-first-seq", 0, 0xffff},
};

const wchar_t* const kPaths[] = {L"--video-clip", L"--audio-opus"};
const wchar_t* const kRules[] = {L"--video-impair", L"--audio-impair"};
const wchar_t* const kAlone[] = {L"--loop", L"--test-pattern", L"--video-flags5"};

const NumberOption* FindNumber(const std::wstring& name) {
  for (const NumberOption& option : kNumbers) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

template <size_t N>
bool Among(const std::wstring& name, const wchar_t* const (&names)[N]) {
  for (const wchar_t* candidate : names) {
    if (name == candidate) return true;
  }
  return false;
}

bool ParseNumber(const std::wstring& text, const NumberOption& option, uint64_t* value) {
  // A leading digit is required, so signs, spaces and empty values fail; only base 10 is read.
  if (text.empty() || text[0] < L'0' || text[0] > L'9') return false;
  wchar_t* end = nullptr;
  errno = 0;
  unsigned long long parsed = wcstoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != L'\0' || parsed < option.lowest || parsed > option.highest)
    return false;
  *value = parsed;
  return true;
}

}  // namespace

int MediaOptionWords(const std::wstring& name) {
  if (Among(name, kAlone)) return 1;
  if (FindNumber(name) != nullptr || Among(name, kPaths) || Among(name, kRules)) return 2;
  // Zero means the name is in none of the tables.
  return 0;
}

bool ApplyMediaOption(const std::wstring& name, const std::wstring& value, MediaOptions* options,
                      std::string* error) {
  if (name == L"--loop") {
    options->loop = true;
  } else if (name == L"--test-pattern") {
    options->testPattern = true;
    // The test pattern also turns on looping for both streams.
    options->loop = true;
  } else if (name == L"--video-flags5") {
    options->videoFlags5 = true;
  } else if (name == L"--video-clip") {
    options->videoClipPath = value;
  } else if (name == L"--audio-opus") {
    options->audioOpusPath = value;
  } else if (Among(name, kRules)) {
    bool video = name == L"--video-impair";
    ImpairRule rule;
    // A bad rule's message comes from ParseImpairRule, and nothing is appended.
    if (!ParseImpairRule(Utf8Of(value), video, &rule, error)) return false;
    (video ? options->videoImpairments : options->audioImpairments).push_back(rule);
  } else if (const NumberOption* option = FindNumber(name)) {
    uint64_t number = 0;
    if (!ParseNumber(value, *option, &number)) {
      *error = Utf8Of(name) + " takes " + std::to_string(option->lowest) + " to " +
               std::to_string(option->highest) + ", not \"" + Utf8Of(value) + "\"";
      return false;
    }
    // A FindNumber hit matches exactly one of these names.
    if (name == L"--fps") options->fps = static_cast<uint32_t>(number);
    if (name == L"--video-bitrate") options->videoBitsPerSecond = number;
    if (name == L"--video-first-seq") options->videoFirstSequence = static_cast<uint16_t>(number);
    if (name == L"--video-first-frame") options->videoFirstFrame = static_cast<uint32_t>(number);
    if (name == L"--audio-first-seq") options->audioFirstSequence = static_cast<uint16_t>(number);
  } else {
    *error = "unknown option " + Utf8Of(name);
    return false;
  }
  return true;
}
