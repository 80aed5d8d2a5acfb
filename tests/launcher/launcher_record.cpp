/*
 * Turns the launcher's record text into one RecordEntry a line, in order. The first word becomes
 * the kind; key=value words become fields, with quoted values unescaped; words without '=' become
 * keys with empty values. Text and Number look fields up, giving empty text or -1 when a field is
 * absent, and EntriesOf keeps only one kind, in record order.
 */
#include "launcher_record.h"

#include <stdlib.h>

#include "text_lines.h"

namespace {

// Reads a value starting at `at`; leaves `at` past it.
std::string ReadValue(const std::string& line, size_t* at) {
  std::string value;
  // In a quoted value, \n and \r become line breaks and any other escaped character stands for
  // itself, so "a\"b" reads a"b. With no closing quote, at ends one past the line, which ends the
  // caller's loop.
  if (*at < line.size() && line[*at] == '"') {
    for (++*at; *at < line.size() && line[*at] != '"'; ++*at) {
      char c = line[*at];
      if (c == '\\' && *at + 1 < line.size()) {
        char next = line[++*at];
        c = next == 'n' ? '\n' : next == 'r' ? '\r' : next;
      }
      value += c;
    }
    ++*at;  // the closing quote
    return value;
  }
  // A bare value runs to the next space or the line's end.
  size_t end = line.find(' ', *at);
  if (end == std::string::npos) end = line.size();
  value = line.substr(*at, end - *at);
  *at = end;
  return value;
}

RecordEntry ParseLine(const std::string& line) {
  RecordEntry entry;
  entry.line = line;
  // The search starts at the first space, so the kind word never becomes a field; a line without a
  // space has a kind and no fields.
  size_t at = line.find(' ');
  entry.kind = line.substr(0, at);
  while (at != std::string::npos && at < line.size()) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string::npos) break;
    size_t equals = line.find('=', at);
    size_t space = line.find(' ', at);
    // A space before the next '=' means this word has none of its own; space - at with no space
    // takes the rest.
    if (equals == std::string::npos || (space != std::string::npos && space < equals)) {
      // A word without a value (free text after "error"): keep it as a key of its own.
      entry.fields[line.substr(at, space - at)] = "";
      at = space;
      continue;
    }
    std::string key = line.substr(at, equals - at);
    at = equals + 1;
    entry.fields[key] = ReadValue(line, &at);
  }
  return entry;
}

}  // namespace

std::string RecordEntry::Text(const std::string& key) const {
  auto found = fields.find(key);
  return found == fields.end() ? std::string() : found->second;
}

long long RecordEntry::Number(const std::string& key) const {
  auto found = fields.find(key);
  if (found == fields.end() || found->second.empty()) return -1;
  // Base 0 reads "0x10" as 16 and "10" as 10; text that is not a number gives 0, not -1.
  return strtoll(found->second.c_str(), nullptr, 0);
}

std::vector<RecordEntry> ParseRecord(const std::string& text) {
  std::vector<RecordEntry> record;
  for (const std::string& line : NonEmptyLines(text)) record.push_back(ParseLine(line));
  return record;
}

std::vector<RecordEntry> EntriesOf(const std::vector<RecordEntry>& record, const std::string& kind) {
  std::vector<RecordEntry> entries;
  for (const RecordEntry& entry : record) {
    if (entry.kind == kind) entries.push_back(entry);
  }
  return entries;
}
