// Running one finished command line: a single command or a pipeline whose
// members the word "|" separates.
#pragma once

#include <string>
#include <vector>

// Pipelines started so far; the driver sees from it whether the link ran.
extern long execution_count;

// Returns 0 when every member exited with status 0, -1 otherwise. A member
// killed by a signal ends the run.
int execute(const std::vector<std::string> &words);

// How commands are run: the real pipeline runner, or a test's recorder.
using ExecuteHook = int (*)(const std::vector<std::vector<std::string>> &members);
extern ExecuteHook execute_hook;
int run_pipeline(const std::vector<std::vector<std::string>> &members);
