// The stand-in's privilege check, configuration-file opener and message
// table.
#include "cfgkit.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Answers privilege questions and supplies the message texts. perm_access formats its question,
// keeps it in lastQuestion and counts it in asks, then answers from steered, or from machineGrants
// while steered is Machine. The accessors let a caller see afterwards what was asked and how
// often.
CfgkitPrivilege steered = CfgkitPrivilege::Machine;
std::string lastQuestion;
int asks = 0;

// The position is the message number, so moving an entry changes the text found under that number.
// Entry 12 is a format and needs one string argument.
const char *english_misc[CFGKIT_MISC_COUNT] = {
    "Ok",                                                  // 0
    "Cancel",                                              // 1
    "Yes",                                                 // 2
    "No",                                                  // 3
    "Help",                                                // 4
    "Add",                                                 // 5
    "Delete",                                              // 6
    "Edit",                                                // 7
    "Save",                                                // 8
    "Quit",                                                // 9
    "Error",                                               // 10
    "Warning",                                             // 11
    "write the configuration file %s",                    // 12: a privilege question
    "Information",                                         // 13
    "Quit without saving",                                 // 14: title
    "Some changes were not saved.\nQuit anyway?",          // 15: prompt
    "Accept",                                              // 16
    "Previous",                                            // 17
    "Next",                                                // 18
    "More",                                                // 19
    "Are you sure?",                                       // 20: title
    "Do you really want to delete this record?",           // 21: prompt
    "Access denied",                                       // 22
    "Done",                                                // 23
};

// The variable overrides the user id only when it is exactly "grant" or "deny"; with any other
// value, or none, the effective user must be root.
bool machineGrants() {
    const char *said = std::getenv("QN_CFGKIT_PRIVILEGE");
    if (said && std::strcmp(said, "grant") == 0)
        return true;
    if (said && std::strcmp(said, "deny") == 0)
        return false;
    return geteuid() == 0;
}

}  // namespace

const char **misc = english_misc;

void cfgkit_steer_privilege(CfgkitPrivilege answer) {
    steered = answer;
}

// The reference is to the stored string, so the next perm_access changes what it reads. Copy it to
// keep a question.
const std::string &cfgkit_privilege_question() {
    return lastQuestion;
}

int cfgkit_privilege_asks() {
    return asks;
}

int perm_access(PRIVILEGE *, const char *ctl, ...) {
    char text[1024] = "";
    // A null format leaves the question empty, but it is still counted. Longer questions are cut
    // to 1023 characters.
    if (ctl) {
        va_list args;
        va_start(args, ctl);
        std::vsnprintf(text, sizeof text, ctl, args);
        va_end(args);
    }
    // Stored before the answer is chosen, so denied questions are seen too.
    lastQuestion = text;
    asks++;
    switch (steered) {
    case CfgkitPrivilege::Grant: return 1;
    case CfgkitPrivilege::Deny: return 0;
    case CfgkitPrivilege::Machine: break;
    }
    return machineGrants() ? 1 : 0;
}

FILE *xconf_fopen(const char *path, const char *mode) {
    return std::fopen(path, mode);
}
