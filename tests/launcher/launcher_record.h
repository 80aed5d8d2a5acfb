// Reading the launcher double's record: one event a line, "kind key=value ... t=MS", where
// a value is a bare word or a quoted text with \\, \", \r and \n escaped.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

struct RecordEntry {
  std::string kind;
  std::map<std::string, std::string> fields;  // quoted values unescaped
  std::string line;                           // as written, for messages

  bool Has(const std::string& key) const { return fields.count(key) != 0; }
  std::string Text(const std::string& key) const;
  // A decimal or 0x-hexadecimal field; -1 when it is missing.
  long long Number(const std::string& key) const;
  uint64_t Time() const { return static_cast<uint64_t>(Number("t")); }
};

std::vector<RecordEntry> ParseRecord(const std::string& text);

// The entries of one kind, in record order.
std::vector<RecordEntry> EntriesOf(const std::vector<RecordEntry>& record, const std::string& kind);
