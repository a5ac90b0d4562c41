// pakvane's worker: fetching the URLs, reading the packages into one upgrade
// transaction, the dependency question, ordering, the run with its progress
// callback and the problem reports.
#pragma once

#include <rpm/rpmcallback.h>
#include <rpm/rpmts.h>

#include <string>
#include <vector>

// The comparison flags of a dependency, as the dependency dialog prints them.
enum DepFlag : int { DEP_SERIAL = 1, DEP_LESS = 2, DEP_GREATER = 4, DEP_EQUAL = 8 };

// One dependency problem: the package that has the dependency, and what it
// needs or conflicts with.
struct DepConflict {
    enum Sense { Requires, Conflicts };
    std::string byName, byVersion, byRelease;
    std::string needsName, needsVersion;
    int needsFlags = 0;
    Sense sense = Requires;
};

// Appends " <>=S version" for a dependency with comparison flags.
void printDepFlags(std::string &buffer, const std::string &version, int flags);
// One line per conflict, e.g. "libfoo >= 1.2 is needed by bar-2.0-1".
std::vector<std::string> conflict_lines(const DepConflict *conflicts, int count);
// The dependency problems left in the transaction by rpmtsCheck.
std::vector<DepConflict> dependency_conflicts(rpmts ts);

void *install_notify(const void *header, rpmCallbackType what, rpm_loff_t amount,
                     rpm_loff_t total, fnpyKey key, rpmCallbackData data);

// The worker's whole job on the transaction set opened by main. Ends with
// quit set: -1 when the transaction ran without problems, else 1.
void install_packages(rpmts ts, int count, char **argv);
