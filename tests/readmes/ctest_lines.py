#!/usr/bin/env python3
"""Every `ctest` command a README shows must select at least one test of this
build, so that a renamed test or label cannot leave a newcomer's command
running nothing. Reads the READMEs of the components this build has (all of
them in a full build), takes each ctest command from their example lines and
inline code, and asks this build's ctest how many tests the command's
selection (-R, -E, -L, -LE ...) holds, wherever the README's --test-dir
pointed (a build of the README's own selects a part of this build's tests).
A command must name its build directory: the READMEs' commands are run from
the top of the tree.

Usage: ctest_lines.py SOURCE_DIR BUILD_DIR COMPONENTS
COMPONENTS is the build's component list ("all", or names separated by ","
or ";")."""
import os
import re
import shlex
import subprocess
import sys

source, build, components = sys.argv[1], sys.argv[2], sys.argv[3]
enabled = None if components == "all" else [c.strip("/") for c in re.split(r"[,;]", components) if c]

# Options of ctest that select tests, with whether they take a value.
SELECTING = {"-R": True, "--tests-regex": True, "-E": True, "--exclude-regex": True,
             "-L": True, "--label-regex": True, "-LE": True, "--label-exclude": True,
             "-I": True, "--tests-information": True, "-U": False, "--union": False}
# Options that do not change which tests run; those with a value skip it.
NEUTRAL = {"--test-dir": True, "-j": True, "--parallel": True, "--timeout": True,
           "--output-on-failure": False, "-V": False, "--verbose": False, "-VV": False,
           "--extra-verbose": False, "-N": False, "--show-only": False, "-Q": False,
           "--quiet": False, "--repeat": True, "--stop-on-failure": False,
           "--output-log": True, "-O": True, "--no-tests=error": False, "--no-tests=ignore": False}


def readmes():
    skip = {".git", "node_modules"}
    for top, dirs, files in os.walk(source):
        rel = os.path.relpath(top, source)
        # Build trees (build, build-static, build-helpers ...) hold no README
        # of ours.
        dirs[:] = sorted(d for d in dirs if d not in skip and not (rel == "." and d.startswith("build")))
        if "README.md" in files:
            yield os.path.relpath(os.path.join(top, "README.md"), source)


def covered(readme):
    """Whether this build has the component the README documents."""
    if enabled is None:
        return True
    directory = os.path.dirname(readme)
    if not directory:
        return False  # the top-level README speaks of every subsystem
    return any(directory == c or directory.startswith(c + "/") or c.startswith(directory + "/")
               for c in enabled)


def commands(text):
    """The ctest commands of a README, as (text, words): from indented
    example lines and inline code spans, cut at the shell's separators."""
    pieces = []
    for line in text.splitlines():
        if line.startswith("    ") or line.startswith("\t"):
            pieces.append(line.strip())
        pieces.extend(re.findall(r"`([^`\n]*\bctest\b[^`\n]*)`", line))
    for piece in pieces:
        if not re.search(r"\bctest\b", piece):
            continue
        lexer = shlex.shlex(piece, posix=True, punctuation_chars=True)
        lexer.whitespace_split = True
        try:
            words = list(lexer)
        except ValueError as e:
            yield piece, None, f"cannot be split as the shell would: {e}"
            continue
        command = []
        for word in words + [";"]:
            if word in ("&&", "||", ";", "|", "&", ";;"):
                if command and command[0] == "ctest":
                    yield piece, command, None
                command = []
            else:
                command.append(word)


def selection(words):
    """The selecting options of one command, or an error text. A command
    without --test-dir finds tests only when run inside a build directory,
    and a newcomer runs the READMEs' commands from the top of the tree."""
    if not any(w == "--test-dir" or w.startswith("--test-dir=") for w in words):
        return None, "no --test-dir: from the top of the tree it finds no test"
    args, i = [], 1
    while i < len(words):
        word = words[i]
        name, _, joined = word.partition("=")
        if word in SELECTING or (joined and name in SELECTING):
            if joined and name in SELECTING:
                args += [name, joined]
            elif SELECTING[word]:
                if i + 1 >= len(words):
                    return None, f"{word} without its value"
                args += [word, words[i + 1]]
                i += 1
            else:
                args.append(word)
        elif word in NEUTRAL or (joined and name in NEUTRAL):
            if word in NEUTRAL and NEUTRAL[word]:
                i += 1
        elif re.match(r"-j\d+$", word):
            pass
        else:
            return None, f"an option this check does not know: {word}"
        i += 1
    return args, None


counts = {}


def selected(args):
    key = tuple(args)
    if key not in counts:
        p = subprocess.run(["ctest", "--test-dir", build, "-N"] + args, capture_output=True, text=True)
        m = re.search(r"^Total Tests: (\d+)$", p.stdout, re.M)
        counts[key] = int(m.group(1)) if m else None
    return counts[key]


failures, checked = [], 0
for readme in readmes():
    if not covered(readme):
        continue
    with open(os.path.join(source, readme), encoding="utf-8") as f:
        text = f.read()
    for piece, words, problem in commands(text):
        checked += 1
        if not problem:
            args, problem = selection(words)
        if problem:
            failures.append(f"{readme}: `{piece}`: {problem}")
            continue
        count = selected(args)
        if not count:
            failures.append(f"{readme}: `{piece}` selects no test of this build")
        else:
            print(f"{readme}: `{piece}`: {count} tests")

if checked == 0 and enabled is None:
    failures.append("no README shows a ctest command: is the source directory right?")
for f in failures:
    print("FAIL:", f)
print(f"README ctest lines: {checked - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
