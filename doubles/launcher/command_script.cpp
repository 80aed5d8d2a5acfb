/*
 * Parses the script text one line at a time, splitting each line into words and cutting it off at
 * a word that begins with '#'. A line with words is either a lone answers= setting, handed to
 * ParseAnswerList, or a step built from key=value words and appended in order. The script is reset
 * first, and the first bad line stops parsing with an error naming its 1-based number.
 */
#include "command_script.h"

#include <errno.h>
#include <stdlib.h>

#include "box_answers.h"
#include "text_utf8.h"

namespace {

// The words of a line up to a word that starts a comment.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  for (;;) {
    // Treats CR as a blank too, so CRLF files parse the same as LF files.
    at = line.find_first_not_of(" \t\r", at);
    if (at == std::string::npos) return words;
    size_t end = line.find_first_of(" \t\r", at);
    if (end == std::string::npos) end = line.size();
    // '#' counts only at the start of a word, so "a#b" stays one word.
    if (line[at] == '#') return words;
    words.push_back(line.substr(at, end - at));
    at = end;
  }
}

bool ParseUnsigned(const std::string& text, unsigned long* value) {
  // Signs are refused up front because strtoul accepts "-1" and wraps it to a large value.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  *value = strtoul(text.c_str(), &end, 0);
  // *end must be the terminator, so "12ms" fails; errno catches overflow.
  return *end == 0 && errno == 0;
}

bool ParseSigned(const std::string& text, long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = strtol(text.c_str(), &end, 0);
  return *end == 0 && errno == 0;
}

// "notify:CODE" or "notify:CODE:VALUE".
bool ParseNoticeTrigger(const std::string& text, ScriptStep* step) {
  const std::string prefix = "notify:";
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  std::string rest = text.substr(prefix.size());
  size_t colon = rest.find(':');
  unsigned long code = 0;
  // With no colon, substr(0, npos) takes the whole rest. "notify:0x1003:0" gives code 0x1003, a
  // required value of 0 and anyNoticeValue false.
  if (!ParseUnsigned(rest.substr(0, colon), &code)) return false;
  step->waitsForNotice = true;
  step->noticeCode = static_cast<UINT>(code);
  if (colon == std::string::npos) return true;
  long value = 0;
  if (!ParseSigned(rest.substr(colon + 1), &value)) return false;
  step->anyNoticeValue = false;
  step->noticeValue = value;
  return true;
}

// One "key=value" word of a step line; false with *problem set when it is not one.
bool ApplyStepWord(const std::string& word, ScriptStep* step, bool* hasCommand,
                   std::string* problem) {
  size_t equals = word.find('=');
  std::string key = word.substr(0, equals);
  std::string value = equals == std::string::npos ? std::string() : word.substr(equals + 1);
  unsigned long number = 0;
  long signedNumber = 0;
  if (key == "after") {
    // The comma expression sets *problem and then returns false.
    if (!ParseUnsigned(value, &number)) return *problem = "bad after=" + value, false;
    step->afterMs = number;
  } else if (key == "on") {
    if (!ParseNoticeTrigger(value, step)) return *problem = "bad on=" + value, false;
  } else if (key == "command") {
    if (!ParseUnsigned(value, &number)) return *problem = "bad command=" + value, false;
    step->command = number;
    *hasCommand = true;
  } else if (key == "value") {
    if (!ParseSigned(value, &signedNumber)) return *problem = "bad value=" + value, false;
    step->value = signedNumber;
  } else {
    return *problem = "unknown word " + word, false;
  }
  return true;
}

bool ParseLine(const std::vector<std::string>& words, int lineNumber, CommandScript* script,
               std::string* problem) {
  // The caller skips empty lines, so words[0] exists.
  const std::string& first = words[0];
  if (first.compare(0, 8, "answers=") == 0) {
    if (words.size() != 1) return *problem = "a setting stands alone on its line", false;
    return ParseAnswerList(first.substr(8), &script->boxAnswers, problem);
  }
  ScriptStep step;
  step.line = lineNumber;
  bool hasCommand = false;
  // Words apply left to right, and a repeated key overwrites the earlier one: "command=1
  // command=2" sends 2.
  for (const std::string& word : words) {
    if (!ApplyStepWord(word, &step, &hasCommand, problem)) return false;
  }
  if (!hasCommand) return *problem = "a step needs command=", false;
  script->steps.push_back(step);
  return true;
}

}  // namespace

bool ParseCommandScript(const std::string& text, CommandScript* script, std::string* error) {
  *script = CommandScript();
  int lineNumber = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // The final line is parsed even without a trailing newline; start then passes the end of the
    // text and the loop stops.
    start = end + 1;
    ++lineNumber;
    std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    std::string problem;
    if (!ParseLine(words, lineNumber, script, &problem)) {
      *error = "script line " + std::to_string(lineNumber) + ": " + problem;
      return false;
    }
  }
  return true;
}
