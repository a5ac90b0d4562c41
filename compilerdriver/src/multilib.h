// Multilib selection (which library variant subdirectory fits the command
// line) and the informational options that print and exit.
#pragma once

#include <string>

bool used_arg(const std::string &option);
bool is_default_multilib_option(const std::string &option);
void set_multilib_dir();
void print_multilib_info();
void print_help();
void print_bug_report_lines();
// The first informational request of the command line, printed; false if none.
bool print_informational();

void reset_multilib();
