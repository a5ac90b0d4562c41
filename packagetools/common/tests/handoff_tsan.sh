#!/bin/sh
# Builds the hand-off's locking with ThreadSanitizer and runs its stress test.
# Usage: handoff_tsan.sh <c++ compiler> <common source dir> <work dir>
set -eu
cxx=$1 src=$2 work=$3
mkdir -p "$work"
if ! echo 'int main(){}' | "$cxx" -x c++ -fsanitize=thread -o "$work/probe" - 2>/dev/null; then
  echo "the compiler cannot build with -fsanitize=thread: skipped"
  exit 77
fi
"$cxx" -std=c++17 -g -O1 -fsanitize=thread -DHANDOFF_STRESS_MAIN -I"$src" \
  "$src/handoff.cpp" "$src/tests/handoff_stress.cpp" -o "$work/handoff_stress" -lpthread
# TSan cannot map its shadow memory under the kernel's widest address
# randomisation; a run without it is what the tool needs.
run=
if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
  run="setarch $(uname -m) -R"
fi
TSAN_OPTIONS="halt_on_error=1 exitcode=66" $run "$work/handoff_stress"
echo "hand-off stress passed under ThreadSanitizer"
