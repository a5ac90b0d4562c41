#!/usr/bin/env python3
"""Runs the built test program (never a shell's builtin) over tables of
argument vectors and checks exit status, exact diagnostics and standard
output, which is empty unless a row says otherwise."""
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile

BIN = os.environ.get("QN_BIN") or sys.exit("QN_BIN is not set")
TEST = os.path.join(BIN, "test")
failures = []


def run(argv0, args, env=None, user=None):
    """Runs the program with the given argv[0]; returns status, stdout, stderr."""
    def drop():
        os.setgid(user)
        os.setgroups([])
        os.setuid(user)
    p = subprocess.run([argv0] + args, executable=TEST, capture_output=True, text=True,
                       stdin=subprocess.DEVNULL, env=env, preexec_fn=drop if user is not None else None)
    return p.returncode, p.stdout, p.stderr


def check(argv0, args, status, err="", out="", **kw):
    got = run(argv0, args, **kw)
    if got != (status, out, err):
        failures.append(f"{argv0} {args!r}: got {got[0]} {got[2]!r} (out {got[1][:60]!r}), "
                        f"want {status} {err!r} (out {out[:60]!r})")


def table(argv0, cases, **kw):
    for args, status, *err in cases:
        check(argv0, args, status, err[0] if err else "", **kw)


# Dispatch by argument count and the connectives, with exact diagnostics.
table("test", [
    ([], 1),
    (["-n"], 0),
    ([""], 1),
    (["x"], 0),
    (["-t"], 0),
    (["!", ""], 0),
    (["!", "x"], 1),
    (["-n", ""], 1),
    (["-z", ""], 0),
    (["-q", "x"], 1, "test: -q: unary operator expected\n"),
    (["-", "x"], 1, "test: argument expected\n"),
    (["-ab", "x"], 1, "test: argument expected\n"),
    (["a", "b"], 1, "test: argument expected\n"),
    (["a", "b", "c"], 1, "test: b: binary operator expected\n"),
    (["a", "=", "a"], 0),
    (["a", "!=", "a"], 1),
    (["=", "=", "="], 0),
    (["(", "=", "("], 0),
    (["!", "=", "x"], 1),
    (["!", "-z", ""], 1),
    (["(", "x", ")"], 0),
    (["(", "", ")"], 1),
    (["(", "x", "y"], 1, "test: ')' expected, found y\n"),
    (["x", "-a", ""], 1),
    (["x", "-o", ""], 0),
    (["!", "a", "=", "b"], 0),
    (["!", "a", "=", "a"], 1),
    (["(", "a", "=", "a"], 1, "test: ')' expected\n"),
    (["(", "a", "=", "a", ")"], 0),
    (["a", "=", "a", "-a", "b", "=", "c"], 1),
    (["a", "=", "a", "-o", "b", "=", "c"], 0),
    # -a binds tighter than -o.
    (["x", "-o", "x", "-a", ""], 0),
    (["", "-a", "x", "-o", "x"], 0),
    (["!", "!", "x", "-a", "!", "", "-a", "x"], 0),
    (["!", "(", "x", "-o", "", ")", "-a", "x"], 1),
    (["a", "=", "a", "-a", "b", "c"], 1, "test: too many arguments\n"),
    (["x", "-a", "-n"], 0),
    (["x", "-a", "y", "-a", "-n"], 1, "test: argument expected\n"),
    (["x", "-a"], 1, "test: argument expected\n"),
    (["x", "-a", "y", "-o"], 1, "test: argument expected\n"),
    (["(", "(", "x", ")"], 1, "test: argument expected\n"),
    (["(", "(", "x", ")", "-a", "x"], 1, "test: ')' expected\n"),
    (["-q", "x", "-a", "y"], 1, "test: -q: unary operator expected\n"),
    # -t takes a descriptor only when an integer follows; standard output is a pipe here.
    (["-t", "0"], 1),
    (["-t", "x"], 1, "test: too many arguments\n"),
    (["-t", "-a", "x", "-a", "x"], 1),
    (["-t", "-o", "x"], 0),
    (["-t", "99999999999999", "-o", ""], 1),
])

# One to four words go by the classic count rules, in their order: with
# three, a binary operator in the middle (-a and -o too) comes before a
# leading "!", and "( X )" is the one-word test of X; with four, "!" negates
# the three-word rule and "( X Y )" is the two-word rule. Each row is also
# put to the shells named in its last column (d dash, b bash), which agree
# with it: dash takes -a and -o in the middle for unary tests, and three
# "!" for a double negation, where bash keeps to the rules.
COUNT_RULES = [
    (["x"], 0, "db"), ([""], 1, "db"), (["!"], 0, "db"), (["("], 0, "db"), (["-n"], 0, "db"),
    (["!", ""], 0, "db"), (["!", "x"], 1, "db"), (["!", "!"], 1, "db"), (["-z", ""], 0, "db"),
    (["!", "=", "!"], 0, "db"), (["!", "!=", "x"], 0, "db"), (["!", "=", "x"], 1, "db"),
    (["!", "=", "="], 1, "db"), (["-n", "=", "-n"], 0, "db"), (["-a", "=", "-a"], 0, "db"),
    (["!", "-z", ""], 1, "db"), (["!", "-n", "x"], 1, "db"),
    (["(", "x", ")"], 0, "db"), (["(", "", ")"], 1, "db"), (["(", "!", ")"], 0, "db"),
    (["(", "-n", ")"], 0, "db"), (["(", "=", ")"], 1, "db"), (["(", "(", ")"], 0, "db"),
    (["(", "-a", ")"], 0, "db"), (["(", "-o", ")"], 0, "db"), (["=", "-a", "="], 0, "db"),
    (["x", "-a", ""], 1, "db"), (["", "-o", "!"], 0, "db"),
    (["!", "-a", "x"], 0, "b"), (["!", "-a", ""], 1, "b"), (["!", "-o", ""], 0, "b"),
    (["-z", "-a", "-z"], 0, "b"), (["-n", "-a", "x"], 0, "b"), (["(", "-a", "x"], 0, "b"),
    (["!", "x", "=", "x"], 1, "db"), (["!", "x", "!=", "x"], 0, "db"), (["!", "!", "=", "x"], 0, "db"),
    (["!", "(", "x", ")"], 1, "db"), (["!", "(", "", ")"], 0, "db"), (["!", "(", "=", ")"], 0, "db"),
    (["(", "!", "x", ")"], 1, "db"), (["(", "!", "", ")"], 0, "db"), (["(", "-z", "", ")"], 0, "db"),
    (["(", "-n", "-a", ")"], 0, "db"), (["!", "x", "-a", ""], 0, "db"), (["!", "", "-o", ""], 0, "db"),
    (["!", "!", "!", "x"], 1, "b"),
]
table("test", [(args, status) for args, status, _ in COUNT_RULES])
table("[", [(args + ["]"], status) for args, status, _ in COUNT_RULES])
for shell, letter in (("dash", "d"), ("bash", "b")):
    if not shutil.which(shell):
        continue
    for args, status, shells in COUNT_RULES:
        if letter in shells:
            got = subprocess.run([shell, "-c", 'test "$@"', "test"] + args, capture_output=True).returncode
            if got != status:
                failures.append(f"{shell} answers test {args!r} with {got}: the row wants {status}")

# Integers and string lengths.
table("test", [
    (["1", "-lt", "2"], 0),
    ([" 7 ", "-eq", "7"], 0),
    (["\t+7", "-eq", "007\t"], 0),
    (["-5", "-lt", "+3"], 0),
    (["-0", "-eq", "0"], 0),
    (["99999999999999999999", "-gt", "99999999999999999998"], 0),
    (["-99999999999999999999", "-lt", "-99999999999999999998"], 0),
    (["3", "-ge", "3"], 0), (["3", "-gt", "3"], 1), (["3", "-le", "2"], 1), (["3", "-ne", "2"], 0),
    (["7x", "-eq", "7"], 1, "test: integer expression expected before -eq\n"),
    (["7", "-eq", "x"], 1, "test: integer expression expected after -eq\n"),
    (["", "-ne", "0"], 1, "test: integer expression expected before -ne\n"),
    (["+-1", "-lt", "0"], 1, "test: integer expression expected before -lt\n"),
    (["- 1", "-le", "0"], 1, "test: integer expression expected before -le\n"),
    (["1", "-gt", "1 2"], 1, "test: integer expression expected after -gt\n"),
    (["1", "-ge", "0x1"], 1, "test: integer expression expected after -ge\n"),
    (["-l", "abc", "-eq", "3"], 0),
    (["-l", "", "-eq", "0"], 0),
    (["3", "-eq", "-l", "abc"], 0),
    (["-l", "ab", "-lt", "-l", "abc"], 0),
    (["-l", "abc", "-eq", "x"], 1, "test: integer expression expected after -eq\n"),
    # "-l" is the length prefix only as "-l X OP Y": three words with an
    # operator in the middle compare the outer two as they are, so a variable
    # that holds "-l" compares like any other word.
    (["-l", "=", "x"], 1),
    (["-l", "!=", "x"], 0),
    (["-l", "=", "-l"], 0),
    (["x", "!=", "-l"], 0),
    (["-l", "-eq", "3"], 1, "test: integer expression expected before -eq\n"),
    (["3", "-eq", "-l"], 1, "test: integer expression expected after -eq\n"),
    (["-l", "-nt", "-l"], 1),
    (["-l", "-ef", "x"], 1),
    (["!", "-l", "=", "x"], 0),
    (["-l", "=", "x", "-o", "y"], 0),
    (["-l", "=", "-l", "-a", "x"], 0),
    (["x", "=", "-l", "-a", "y"], 1),
    (["x", "!=", "-l", "-a", "y"], 0),
    (["x", "-a", "-l", "=", "-eq"], 1),
    (["-l", "=", "-eq", "1"], 0),
    (["-l", "x", "=", "y"], 1),
    (["-l", "x", "!=", "y"], 0),
    (["-l", "abc", "-a", "x", "y"], 1, "test: -l: unary operator expected\n"),
    (["abc", "-nt", "-l", "x"], 1, "test: -nt does not accept -l\n"),
    (["-l", "abc", "-ot", "x"], 1, "test: -nt does not accept -l\n"),
    (["abc", "-ef", "-l", "x"], 1, "test: -ef does not accept -l\n"),
])

# Help, version and the "[" name.
usage_head = "Usage: test EXPRESSION\n  or:  [ EXPRESSION ]\n  or:  test OPTION\n"
for word in ("--help", "--he", "--h"):
    code, out, err = run("test", [word])
    if code != 0 or not out.startswith(usage_head) or err or "-l STRING" not in out:
        failures.append(f"help {word}: {code} {out[:80]!r} {err!r}")
for word in ("--version", "--vers", "--v"):
    check("test", [word], 0, "", "test (NORQ tulkit) 1.16\n")
check("[", ["--version", "]"], 0, "", "test (NORQ tulkit) 1.16\n")
# A help or version text that cannot be written is told, with status 1.
for word in ("--help", "--version"):
    with open("/dev/full", "w") as full:
        p = subprocess.run([TEST, word], stdout=full, stderr=subprocess.PIPE, text=True,
                           env=dict(os.environ, LC_ALL="C"))
    if (p.returncode, p.stderr) != (1, f"{TEST}: write error: No space left on device\n"):
        failures.append(f"{word} >/dev/full: {p.returncode} {p.stderr!r}")
# Started with standard descriptors closed: a closed descriptor is no
# terminal and no open file, as the shells' own test answers, and a text that
# cannot be written to a closed output is told where that can be.
for closed, args, status, err in (
    ((0,), ["-t", "0"], 1, ""), ((0,), ["-e", "/dev/stdin"], 1, ""), ((0,), ["-r", "/dev/fd/0"], 1, ""),
    ((1,), ["-e", "/dev/stdout"], 1, ""), ((1,), ["-w", "/dev/fd/1"], 1, ""), ((2,), ["-e", "/dev/fd/2"], 1, ""),
    ((1,), ["--version"], 1, f"{TEST}: write error: Bad file descriptor\n"),
    ((1,), ["--help"], 1, f"{TEST}: write error: Bad file descriptor\n"),
    ((0, 1, 2), ["--help"], 1, ""),
    ((2,), ["-q", "x"], 1, ""),
    ((0, 1, 2), ["-e", "/etc/passwd"], 0, ""),
):
    def close_standard():
        for fd in closed:
            os.close(fd)
    p = subprocess.run([TEST] + args, capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"),
                       preexec_fn=close_standard)
    if (p.returncode, p.stdout, p.stderr) != (status, "", err):
        failures.append(f"{args} with {closed} closed: {p.returncode} {p.stdout[:60]!r} {p.stderr!r}, "
                        f"want {status} {err!r}")
code, out, _ = run("[", ["--help", "]"])
if code != 0 or not out.startswith("Usage: [ EXPRESSION\n"):
    failures.append(f"[ --help ]: {code} {out[:60]!r}")
table("test", [
    (["--"], 0), (["--helpx"], 0), (["--help=1"], 0), (["-h"], 0),
    (["--help", "x"], 1, "test: argument expected\n"),
])
table("[", [
    (["-l", "!=", "x", "]"], 0), (["-l", "=", "-l", "]"], 0), (["x", "=", "-l", "]"], 1),
    ([], 1), (["]"], 1), (["x"], 1), (["-n"], 1),
    (["x", "y"], 1, "[: missing `]'\n"),
    (["x", "]"], 0),
    (["", "]"], 1),
    (["-n", "]"], 0),
    (["a", "=", "b", "]"], 1),
    (["!", "a", "=", "b", "]"], 0),
    (["a", "b", "]"], 1, "[: argument expected\n"),
    (["]", "]"], 0),
])
# By path, as a script naming it in full would run it.
table(os.path.join(BIN, "["), [(["a", "=", "a", "]"], 0), (["a", "]"], 0), ([], 1)])
check(os.path.join(BIN, "["), ["a", "b", "]"], 1, os.path.join(BIN, "[") + ": argument expected\n")

# Nesting is bounded: a syntax error, not a crash; long chains are fine.
check("test", ["("] * 1000 + ["x"] + [")"] * 1000, 0)
check("test", ["("] * 1001 + ["x"] + [")"] * 1001, 1, "test: parentheses nested too deeply\n")
check("test", ["("] * 100000, 1, "test: parentheses nested too deeply\n")
check("test", ["!"] * 100001 + ["x"], 1)
check("test", ["x"] + ["-a", "x"] * 50000, 0)
check("test", ["x"] + ["-o", ""] * 50000, 0)

# Files.
work = tempfile.mkdtemp(prefix="qn-test-")
try:
    def path(name):
        return os.path.join(work, name)
    open(path("empty"), "w").close()
    with open(path("full"), "w") as f:
        f.write("data\n")
    os.mkdir(path("dir"))
    os.symlink("full", path("link"))
    os.symlink("missing", path("dangling"))
    os.mkfifo(path("fifo"))
    sock = socket.socket(socket.AF_UNIX)
    sock.bind(path("sock"))
    os.link(path("full"), path("hard"))
    for name, mode in (("suid", 0o4755), ("sgid", 0o2755), ("sticky", 0o1777), ("none", 0),
                       ("xonly", 0o001), ("rw", 0o600)):
        open(path(name), "w").close()
        os.chmod(path(name), mode)
    os.utime(path("empty"), (1000, 1000))
    os.utime(path("full"), (2000, 2000))

    table("test", [
        (["-e", path("full")], 0), (["-a", path("full")], 0), (["-e", path("nothing")], 1), (["-e", ""], 1),
        (["-f", path("full")], 0), (["-f", path("dir")], 1), (["-f", path("link")], 0),
        (["-d", path("dir")], 0), (["-d", path("full")], 1),
        (["-L", path("link")], 0), (["-h", path("dangling")], 0), (["-L", path("full")], 1),
        (["-e", path("dangling")], 1), (["-L", ""], 1),
        (["-p", path("fifo")], 0), (["-S", path("sock")], 0), (["-S", path("fifo")], 1),
        (["-c", "/dev/null"], 0), (["-b", "/dev/null"], 1),
        (["-s", path("full")], 0), (["-s", path("empty")], 1),
        (["-u", path("suid")], 0), (["-u", path("sgid")], 1), (["-g", path("sgid")], 0),
        (["-k", path("sticky")], 0), (["-k", path("full")], 1),
        (["-O", path("full")], 0), (["-G", path("full")], 0),
        ([path("full"), "-nt", path("empty")], 0), ([path("empty"), "-nt", path("full")], 1),
        ([path("empty"), "-ot", path("full")], 0), ([path("full"), "-ot", path("empty")], 1),
        ([path("full"), "-nt", path("nothing")], 1), ([path("nothing"), "-ot", path("full")], 1),
        ([path("full"), "-ef", path("hard")], 0), ([path("full"), "-ef", path("link")], 0),
        ([path("full"), "-ef", path("empty")], 1), ([path("nothing"), "-ef", path("nothing")], 1),
        (["-d", path("dir"), "-a", "-f", path("full")], 0),
        (["!", "-e", path("nothing"), "-a", "(", "-s", path("full"), "-o", "-s", path("empty"), ")"], 0),
    ])
    if os.geteuid() == 0:
        # The superuser reads and writes anything, and executes what has any x bit.
        table("test", [
            (["-r", path("none")], 0), (["-w", path("none")], 0), (["-x", path("none")], 1),
            (["-x", path("xonly")], 0), (["-x", path("dir")], 0),
        ])
        nobody = 65534
        os.chmod(work, 0o755)
        os.chown(path("rw"), nobody, nobody)
        table("test", [
            (["-r", path("rw")], 0), (["-w", path("rw")], 0), (["-x", path("rw")], 1),
            (["-r", path("full")], 0), (["-w", path("full")], 1), (["-r", path("none")], 1),
            (["-x", path("xonly")], 0), (["-O", path("rw")], 0), (["-O", path("full")], 1),
        ], user=nobody)
        table("test", [(["-O", path("rw")], 1), (["-G", path("rw")], 1)])

        # On a read-only mount the mode bits allow writing and the kernel does
        # not: the answer is the kernel's, for the superuser and for others.
        # The mount is made in a mount namespace of the test's own.
        ro = path("ro")
        os.mkdir(ro, 0o755)
        for name, mode in (("file", 0o666), ("script", 0o777)):
            open(os.path.join(ro, name), "w").close()
            os.chmod(os.path.join(ro, name), mode)
        as_nobody = ["setpriv", f"--reuid={nobody}", f"--regid={nobody}", "--clear-groups"]
        ro_rows = [
            (["-w", os.path.join(ro, "file")], [], 1), (["-w", ro], [], 1),
            (["-r", os.path.join(ro, "file")], [], 0), (["-x", os.path.join(ro, "script")], [], 0),
            (["-w", os.path.join(ro, "file"), "-o", "-w", ro], [], 1),
            (["-w", os.path.join(ro, "file")], as_nobody, 1), (["-r", os.path.join(ro, "file")], as_nobody, 0),
        ]
        sandbox = ["unshare", "--mount", "--propagation", "private"]
        if subprocess.run(sandbox + ["true"], stderr=subprocess.DEVNULL).returncode != 0:
            print("read-only mount cases skipped: no mount namespace here")
        else:
            table("test", [(["-w", os.path.join(ro, "file")], 0), (["-w", ro], 0)])
            for args, user, status in ro_rows:
                p = subprocess.run(sandbox + ["sh", "-c", 'mount -o bind,ro "$0" "$0" && exec "$@"', ro] + user +
                                   [TEST] + args, capture_output=True, text=True)
                if (p.returncode, p.stdout, p.stderr) != (status, "", ""):
                    failures.append(f"read-only mount, {' '.join(user[:2])} test {args!r}: "
                                    f"{p.returncode} {p.stderr!r}, want {status}")
    else:
        table("test", [
            (["-r", path("rw")], 0), (["-w", path("rw")], 0), (["-x", path("rw")], 1),
            (["-r", path("none")], 1), (["-w", path("none")], 1), (["-x", path("xonly")], 0),
        ])
    sock.close()

    # Messages come from the "tulkit" text domain.
    if not shutil.which("msgfmt"):
        failures.append("msgfmt is missing (scripts/deps/helpers.list): catalogue not tried")
    else:
        po = path("de.po")
        with open(po, "w") as f:
            f.write('msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n\n'
                    'msgid "argument expected\\n"\nmsgstr "Argument erwartet\\n"\n\n'
                    'msgid "before -eq"\nmsgstr "vor -eq"\n')
        os.makedirs(path("locale/de/LC_MESSAGES"))
        subprocess.run(["msgfmt", "-o", path("locale/de/LC_MESSAGES/tulkit.mo"), po], check=True)
        env = dict(os.environ, TULKIT_LOCALEDIR=path("locale"), LC_ALL="C.UTF-8", LANGUAGE="de")
        check("test", ["a", "b"], 1, "test: Argument erwartet\n", env=env)
        check("test", ["x", "-eq", "1"], 1, "test: integer expression expected vor -eq\n", env=env)
        check("test", ["a", "b", "c"], 1, "test: b: binary operator expected\n", env=env)
finally:
    shutil.rmtree(work)

for f in failures:
    print("FAIL:", f)
print(f"test cases: {len(failures)} failed")
sys.exit(1 if failures else 0)
