/*
 * Splits at each '\n', drops one '\r' from the end of each piece and keeps the pieces that are not
 * empty: "a\r\n\nb" gives "a" and "b". A last line without '\n' is kept too.
 */
#include "text_lines.h"

std::vector<std::string> NonEmptyLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}
