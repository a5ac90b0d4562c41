// A stand-in for kfolio's slave players and its mixer, installed by the
// tests under the names "sonvex", "tunelo", "loopkeel" and a mixer's.
//
// As a player ("-m id" or "-media id" among its arguments) it attaches the
// media connection, publishes a state in "STAT" and logs, one line each,
// with its pid first: its name and arguments ("start ..."), every file name
// it finds in "FNAM" ("fnam ..."), every raise of a key counter since it
// started ("next=3"), the pause flag ("pause=1"), position requests
// ("posreq=1 position=90"), and its end ("exit"). On quit it publishes
// Exited and ends, unless KFOLIO_STANDIN_STUCK is set. It also ends when
// the front end is gone, and after two minutes at the most.
//
// As a mixer (no such argument) it logs "mixer" and its arguments and ends.
//
// Environment: KFOLIO_STANDIN_LOG (the log file), KFOLIO_STANDIN_STUCK,
// KFOLIO_STANDIN_STATUS, _CAPS, _POSITION, _LENGTH (numbers), _TITLE.
#include "mediatool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

std::string logPath;

void logLine(const std::string &text) {
    const std::string line = std::to_string(getpid()) + " " + text + "\n";
    const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return;
    if (write(fd, line.data(), line.size()) < 0) {
    }
    close(fd);
}

uint32_t numberFrom(const char *name, uint32_t def) {
    const char *v = getenv(name);
    return v ? uint32_t(strtoul(v, nullptr, 0)) : def;
}

const struct {
    const char *name;
    size_t offset;
} counters[] = {
    {"forward", MD_KEYS_FORWARD}, {"backward", MD_KEYS_BACKWARD},   {"prev", MD_KEYS_PREV},
    {"next", MD_KEYS_NEXT},       {"playpause", MD_KEYS_PLAYPAUSE}, {"stop", MD_KEYS_STOP},
};

} // namespace

int main(int argc, char **argv) {
    const char *log = getenv("KFOLIO_STANDIN_LOG");
    logPath = log ? log : "/dev/null";
    const char *slash = strrchr(argv[0], '/');
    std::string started = std::string("start ") + (slash ? slash + 1 : argv[0]);
    int id = -1;
    for (int i = 1; i < argc; i++) {
        started += std::string(" ") + argv[i];
        if ((!strcmp(argv[i], "-m") || !strcmp(argv[i], "-media")) && i + 1 < argc)
            id = atoi(argv[i + 1]);
    }
    if (id < 0) {
        logLine("mixer" + started.substr(5));
        return 0;
    }

    MdConnect c;
    if (MdConnectAttach(&c, id) != 0) {
        logLine("cannot attach " + std::to_string(id));
        return 2;
    }
    char *keys = FindChunkData(c.shm_adr, "KEYS");
    char *stat = FindChunkData(c.shm_adr, "STAT");
    char *fnam = FindChunkData(c.shm_adr, "FNAM");
    if (!keys || !stat || !fnam) {
        logLine("chunks missing");
        return 2;
    }
    MdSet32(stat + MD_STAT_STATUS, MD_STATUS_INIT);
    MdSet32(stat + MD_STAT_CAPS, numberFrom("KFOLIO_STANDIN_CAPS", 0x1af));
    MdSet32(stat + MD_STAT_POSITION, numberFrom("KFOLIO_STANDIN_POSITION", 0));
    MdSet32(stat + MD_STAT_LENGTH, numberFrom("KFOLIO_STANDIN_LENGTH", 215));
    const char *title = getenv("KFOLIO_STANDIN_TITLE");
    MdTextSet(stat + MD_STAT_TITLE, MD_STAT_TITLE_SIZE, title ? title : "Stand-in");
    MdSet32(stat + MD_STAT_STATUS, numberFrom("KFOLIO_STANDIN_STATUS", MD_STATUS_PLAYING));

    uint64_t base[sizeof counters / sizeof *counters], seen[sizeof counters / sizeof *counters];
    for (size_t i = 0; i < sizeof counters / sizeof *counters; i++)
        base[i] = seen[i] = EventCounterRead(keys + counters[i].offset);
    const uint64_t quitBase = EventCounterRead(keys + MD_KEYS_QUIT);
    uint64_t quitSeen = quitBase;
    const uint64_t posBase = EventCounterRead(keys + MD_KEYS_POSREQ);
    uint64_t posSeen = posBase;
    uint8_t pause = MdGet8(keys + MD_KEYS_PAUSE);
    std::string name = "\x01";  // no file name is this
    const bool stuck = getenv("KFOLIO_STANDIN_STUCK") != nullptr;
    const pid_t parent = getppid();
    const time_t until = time(nullptr) + 120;
    logLine(started);

    while (getppid() == parent && time(nullptr) < until) {
        char now[MD_FNAM_SIZE];
        FileNameGet(fnam, now, sizeof now);
        if (name != now) {
            name = now;
            logLine("fnam " + name);
        }
        for (size_t i = 0; i < sizeof counters / sizeof *counters; i++) {
            const uint64_t v = EventCounterRead(keys + counters[i].offset);
            if (v != seen[i]) {
                seen[i] = v;
                logLine(std::string(counters[i].name) + "=" + std::to_string(v - base[i]));
            }
        }
        if (MdGet8(keys + MD_KEYS_PAUSE) != pause) {
            pause = MdGet8(keys + MD_KEYS_PAUSE);
            logLine("pause=" + std::to_string(pause));
        }
        const uint64_t pos = EventCounterRead(keys + MD_KEYS_POSREQ);
        if (pos != posSeen) {
            posSeen = pos;
            logLine("posreq=" + std::to_string(pos - posBase) +
                    " position=" + std::to_string(int32_t(MdGet32(keys + MD_KEYS_POSITION))));
        }
        const uint64_t quit = EventCounterRead(keys + MD_KEYS_QUIT);
        if (quit != quitSeen) {
            quitSeen = quit;
            if (!stuck) {
                MdSet32(stat + MD_STAT_STATUS, MD_STATUS_EXITED);
                logLine("exit");
                MdDisconnect(&c);
                return 0;
            }
            logLine("quit ignored");
        }
        usleep(5000);
    }
    MdDisconnect(&c);
    return 0;
}
