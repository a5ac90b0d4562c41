// The package database as freshlane reads it on the GUI thread: the
// installed packages' summaries, and the one-level dependency marking that
// completes a selection of updates.
#pragma once

#include "state.h"

#include <rpm/rpmts.h>

#include <string>
#include <vector>

// A transaction set with the database opened read-only, closed on leaving.
class Database {
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    rpmts ts() const { return ts_; }

private:
    rpmts ts_;
};

// SUMMARY of the first installed package named `name`; "" when none is.
std::string getsummary_rpmdb(const Database &db, const std::string &name);

// NAMEs of the installed packages that own the file / provide the name;
// get_whatprovides gives false when nothing provides it.
std::vector<std::string> get_whatcontains(const Database &db, const std::string &file);
bool get_whatprovides(const Database &db, const std::string &provide, std::vector<std::string> *names);
// A header's NAME.
std::string get_name(Header h);

// Marks every update whose package file name contains `text`.
void mark_matching_updates(const std::vector<Update> &updates, const std::string &text, std::vector<char> *marks);
// For every installed package named `name`, each requirement: a file ("/"
// first) is looked up among the installed files, a name containing ".so"
// among the provides (a miss is warned about on standard error); the
// providers' names, or the requirement itself when nobody provides it,
// mark the updates.
void get_deps_for_one(const Database &db, const std::string &name, const std::vector<Update> &updates,
                      std::vector<char> *marks);
// The marks (one per update) for the selected updates' installed packages.
std::vector<char> get_deps(const std::vector<Update> &updates, const std::vector<char> &selection);
