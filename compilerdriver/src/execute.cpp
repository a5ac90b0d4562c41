// execute: find each member's program, show the command with -v, start the
// pipeline and reap it.
#include "execute.h"

#include "diag.h"
#include "options.h"
#include "pex.h"
#include "prefix.h"
#include "tempfiles.h"

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

// Counts pipelines, not programs. link_outputs compares the value before and after the link spec
// to learn whether anything was started.
long execution_count = 0;
ExecuteHook execute_hook = run_pipeline;

// Splits the words at each "|": `a x | b` becomes the members {a, x} and {b}. With no "|", there
// is one member.
int execute(const std::vector<std::string> &words) {
    std::vector<std::vector<std::string>> members(1);
    for (const std::string &word : words) {
        if (word == "|")
            members.emplace_back();
        else
            members.back().push_back(word);
    }
    // Counted before the hook runs, so a pipeline that fails still counts as started.
    execution_count++;
    return execute_hook(members);
}

// Returns 0 when every member exits with 0, and -1 when one exits with another status. A failed
// start or a fatal signal ends the run instead.
int run_pipeline(const std::vector<std::vector<std::string>> &members) {
    struct Member {
        std::string program;    // as the spec wrote it
        std::vector<std::string> argv;
        bool found;
        pid_t pid;
    };
    std::vector<Member> commands;
    for (const std::vector<std::string> &words : members) {
        Member m;
        m.argv = words;
        m.program = words.empty() ? std::string() : words[0];
        auto path = search_prefix_list(exec_prefixes, m.program, X_OK);
        m.found = path.has_value();
        // Only argv[0] takes the path found; `program` keeps the spec's name for the signal
        // message.
        if (path && !m.argv.empty())
            m.argv[0] = *path;
        m.pid = -1;
        commands.push_back(std::move(m));
    }

    if (verbose_flag) {
        if (help_flag)
            std::fputc('\n', stderr);
        for (size_t i = 0; i < commands.size(); i++) {
            for (const std::string &word : commands[i].argv)
                std::fprintf(stderr, " %s", word.c_str());
            if (i + 1 != commands.size())
                std::fputs(" |", stderr);
            std::fputc('\n', stderr);
        }
        std::fflush(stderr);
    }

    // All members start before the first wait, since a writer can block on a full pipe until its
    // reader runs.
    for (size_t i = 0; i < commands.size(); i++) {
        Member &m = commands[i];
        std::vector<char *> argv;
        for (std::string &word : m.argv)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const char *program = m.argv.empty() ? "" : m.argv[0].c_str();
        // A lone member is both first and last. A program not found in exec_prefixes is left to
        // pexecute's own search.
        int flags = (i == 0 ? PEX_FIRST : 0) | (i + 1 == commands.size() ? PEX_LAST : 0) |
                    (m.found ? 0 : PEX_SEARCH) | (verbose_flag ? PEX_VERBOSE : 0);
        const char *errmsg_fmt = nullptr, *errmsg_arg = nullptr;
        m.pid = pexecute(program, argv.data(), program_name.c_str(), nullptr, &errmsg_fmt, &errmsg_arg, flags);
        if (m.pid == -1)
            die_exec_failure(errmsg_fmt, errmsg_arg);
    }

    int result = 0;
    for (Member &m : commands) {
        int status;
        if (pwait(m.pid, &status, 0) < 0)
            ZORC_INTERNAL_FAILURE("execute");
        if (WIFSIGNALED(status))
            die("Internal compiler error: program %s got fatal signal %d", m.program.c_str(), WTERMSIG(status));
        // The loop goes on after a failed exit, so the remaining members are reaped too.
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            result = -1;
    }
    return result;
}
