// The condition evaluator behind `test` and "[": evaluates an argument
// vector without printing or exiting, so the program, the unit tests and
// the fuzz target share it.
#pragma once

#include <string>

enum class TestAction { Evaluated, Help, Version };

struct TestOutcome {
    TestAction action = TestAction::Evaluated;
    int status = 1;          // 0 true, 1 false or error
    std::string diagnostic;  // translated error text after "name: ", empty when none
};

// argv[0] decides whether the program runs as "[".
TestOutcome run_test(int argc, char **argv);

// Deepest "(" nesting accepted; deeper input is a syntax error, not a stack overflow.
constexpr int maxNesting = 1000;

// Text domain of the program's messages.
constexpr const char *testTextDomain = "tulkit";

// A message through the catalogue of testTextDomain. The locale is set from
// the environment and the domain bound the first time a text is translated,
// so a condition that prints nothing never pays for either.
const char *translate(const char *text);
