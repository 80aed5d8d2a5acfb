/*
 * Maps message-box answer ids to the names scripts use and back through one shared table, and
 * splits a comma-separated script into ids, failing on the first name the table lacks.
 */
#include "box_answers.h"

#include <windows.h>

namespace {

struct AnswerEntry {
    int id;
    const char* name;
};

const AnswerEntry kAnswers[] = {
    {0, "NONE"},           {IDOK, "IDOK"},         {IDCANCEL, "IDCANCEL"}, {IDABORT, "IDABORT"},
    {IDRETRY, "IDRETRY"},  {IDIGNORE, "IDIGNORE"}, {IDYES, "IDYES"},       {IDNO, "IDNO"},
    {IDCLOSE, "IDCLOSE"},  {IDHELP, "IDHELP"},     {IDTRYAGAIN, "IDTRYAGAIN"},
    {IDCONTINUE, "IDCONTINUE"},
};

}  // namespace

std::string AnswerName(int id)
{
    for (const AnswerEntry& entry : kAnswers) {
        if (entry.id == id)
            return entry.name;
    }
    // An id missing from the table still gets a printable name, e.g. 42 gives "ID42", but
    // AnswerFromName rejects that name, so only table ids round-trip.
    return "ID" + std::to_string(id);
}

bool AnswerFromName(const std::string& name, int* id)
{
    for (const AnswerEntry& entry : kAnswers) {
        if (name == entry.name) {
            *id = entry.id;
            return true;
        }
    }
    return false;
}

bool ParseAnswerList(const std::string& list, std::vector<int>* answers, std::string* error)
{
    answers->clear();
    size_t start = 0;
    // The bound is <= so a trailing comma, or an empty list, yields an empty name that fails as
    // unknown: "IDOK," errors on '' after pushing IDOK.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        std::string name = list.substr(start, comma - start);
        int id = 0;
        if (!AnswerFromName(name, &id)) {
            *error = "unknown answer '" + name + "'";
            return false;
        }
        answers->push_back(id);
        start = comma + 1;
    }
    return true;
}
