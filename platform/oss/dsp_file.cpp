// The stand-in sound device: recording reads a file at the pace a device
// would deliver it, playback appends to a file at the pace a device would
// play it, and closing after playback waits for the "buffer" to drain.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/soundcard.h>
#include <sys/stat.h>
#include <unistd.h>

#include "oss/backend.h"
#include "oss/wav.h"

namespace oss {

namespace {

using Nanos = long long;

Nanos now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Nanos(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Signals from the parent must not shorten a device wait.
void sleepUntil(Nanos when) {
    timespec ts{time_t(when / 1000000000LL), long(when % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

struct Handle {
    bool reading = false;
    int format = AFMT_U8;  // what an OSS device starts with
    int channels = 1;
    int rate = 8000;
    int fragment = 0;
    uint64_t bytes = 0;    // moved through this handle since it was opened
    Nanos opened = 0;
    Nanos playEnd = 0;     // when everything written so far has been played
    uint64_t dataStart = 0;
    uint64_t dataEnd = 0;
    // A WAV input's own layout, 0 for raw input: the stand-in records only
    // what the file holds and grants nothing else, so a mismatch is refused
    // instead of being heard at the wrong speed.
    int inputChannels = 0;
    int inputRate = 0;  // may lie outside what the device grants
};

std::map<int, Handle> handles;
// Recording goes on where the previous one stopped, as if the input were
// one long stretch of sound heard by the microphone.
uint64_t recordedBytes = 0;

enum class Step { None, Open, Fragment, Format, Channels, Rate, Read, Write };

Step refusedStep(bool reading) {
    const char *value = std::getenv("QN_DSP_REFUSE");
    if (!value)
        return Step::None;
    std::string s(value);
    if (s.rfind("read:", 0) == 0) {
        if (!reading)
            return Step::None;
        s.erase(0, 5);
    } else if (s.rfind("write:", 0) == 0) {
        if (reading)
            return Step::None;
        s.erase(0, 6);
    }
    static const std::pair<const char *, Step> names[] = {
        {"open", Step::Open},         {"fragment", Step::Fragment}, {"format", Step::Format},
        {"channels", Step::Channels}, {"rate", Step::Rate},         {"read", Step::Read},
        {"write", Step::Write},
    };
    for (const auto &n : names)
        if (s == n.first)
            return n.second;
    return Step::None;
}

int bytesPerSecond(const Handle &h) {
    int sampleBytes = h.format == AFMT_U8 ? 1 : 2;
    return h.rate * h.channels * sampleBytes;
}

Nanos durationOf(const Handle &h, uint64_t bytes) {
    return Nanos(bytes * 1000000000ULL / uint64_t(bytesPerSecond(h)));
}

// What a fragment setting of 0xMMMMSSSS asks for: MMMM fragments of 2^SSSS bytes.
uint64_t bufferBytes(const Handle &h) {
    if (h.fragment == 0)
        return 4096;
    unsigned shift = h.fragment & 0xffff;
    unsigned count = unsigned(h.fragment) >> 16;
    if (shift < 4 || shift > 16 || count < 2)
        return 4096;
    return uint64_t(count) << shift;
}

// The stand-in never plays into its own recording: an output that is the
// input file (under another name or through a link) would grow the user's
// recording with whatever it hears. Only a regular file can be spoilt so;
// /dev/null as both is fine.
bool isTheOtherFile(int fd, const char *otherSetting) {
    const char *other = std::getenv(otherSetting);
    struct stat mine, theirs;
    return other && *other && fstat(fd, &mine) == 0 && S_ISREG(mine.st_mode) && stat(other, &theirs) == 0 &&
           mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

// Closes `fd` and fails with EINVAL when it is the file the other direction uses.
int unlessTheOtherFile(int fd, const char *otherSetting) {
    if (fd >= 0 && isTheOtherFile(fd, otherSetting)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

int openInput(Handle &h) {
    const char *path = std::getenv("QN_DSP_INPUT");
    if (!path || !*path)
        return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int fd = unlessTheOtherFile(::open(path, O_RDONLY | O_CLOEXEC), "QN_DSP_OUTPUT");
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    WavData wav;
    switch (parseWavFile(fd, uint64_t(st.st_size), &wav)) {
    case WavResult::NotWav:
        h.dataStart = 0;
        h.dataEnd = uint64_t(st.st_size);
        break;
    case WavResult::Ok:
        h.dataStart = wav.offset;
        h.dataEnd = wav.offset + wav.length;
        h.inputChannels = int(wav.channels);
        h.inputRate = wav.rate > 1000000 ? 1000000 : int(wav.rate);
        break;
    case WavResult::Bad:
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

int openOutput() {
    const char *path = std::getenv("QN_DSP_OUTPUT");
    if (!path || !*path)
        return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Appending: opening the input by mistake changes nothing before the check.
    return unlessTheOtherFile(::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644), "QN_DSP_INPUT");
}

int fileOpen(int flags) {
    int mode = flags & O_ACCMODE;
    if (mode == O_RDWR) {
        errno = EINVAL;
        return -1;
    }
    Handle h;
    h.reading = mode == O_RDONLY;
    if (refusedStep(h.reading) == Step::Open) {
        errno = ENODEV;
        return -1;
    }
    int fd = h.reading ? openInput(h) : openOutput();
    if (fd < 0)
        return -1;
    h.opened = now();
    h.playEnd = h.opened;
    handles[fd] = h;
    return fd;
}

int fileIoctl(int fd, unsigned long request, int *value) {
    auto it = handles.find(fd);
    if (it == handles.end()) {
        errno = EBADF;
        return -1;
    }
    Handle &h = it->second;
    Step refused = refusedStep(h.reading);
    switch (request) {
    case SNDCTL_DSP_SETFRAGMENT:
        if (refused == Step::Fragment) {
            errno = EINVAL;
            return -1;
        }
        h.fragment = *value;
        return 0;
    case SNDCTL_DSP_SETFMT:
        if (refused == Step::Format)
            *value = AFMT_U8;
        else if (*value != AFMT_U8 && *value != AFMT_S16_LE)
            *value = AFMT_S16_LE;
        h.format = *value;
        return 0;
    case SNDCTL_DSP_CHANNELS:
        if (h.inputChannels)
            *value = h.inputChannels;
        if (refused == Step::Channels || *value < 1 || *value > 2)
            *value = 2;
        h.channels = *value;
        return 0;
    case SNDCTL_DSP_SPEED:
        if (h.inputRate)
            *value = h.inputRate;
        if (refused == Step::Rate)
            *value = 44100;
        else if (*value < 4000)
            *value = 4000;
        else if (*value > 48000)
            *value = 48000;
        h.rate = *value;
        return 0;
    default:
        errno = ENOTTY;
        return -1;
    }
}

// The handle for a read or a write on `fd`, or null with errno set.
Handle *transferHandle(int fd, bool reading) {
    auto it = handles.find(fd);
    if (it == handles.end() || it->second.reading != reading) {
        errno = EBADF;
        return nullptr;
    }
    if (refusedStep(reading) == (reading ? Step::Read : Step::Write)) {
        errno = EIO;
        return nullptr;
    }
    return &it->second;
}

ssize_t fileRead(int fd, void *buf, size_t n) {
    Handle *handle = transferHandle(fd, true);
    if (!handle)
        return -1;
    Handle &h = *handle;
    sleepUntil(h.opened + durationOf(h, h.bytes + n));
    auto *out = static_cast<uint8_t *>(buf);
    size_t filled = 0;
    uint64_t pos = h.dataStart + recordedBytes;
    if (pos < h.dataEnd) {
        uint64_t avail = h.dataEnd - pos;
        size_t want = avail < n ? size_t(avail) : n;
        ssize_t got = pread(fd, out, want, off_t(pos));
        if (got > 0)
            filled = size_t(got);
    }
    std::memset(out + filled, 0, n - filled);
    recordedBytes += n;
    h.bytes += n;
    return ssize_t(n);
}

ssize_t fileWrite(int fd, const void *buf, size_t n) {
    Handle *handle = transferHandle(fd, false);
    if (!handle)
        return -1;
    Handle &h = *handle;
    Nanos t = now();
    Nanos start = h.playEnd > t ? h.playEnd : t;
    h.playEnd = start + durationOf(h, n);
    // A device takes data until its buffer is full, then blocks while it plays.
    sleepUntil(h.playEnd - durationOf(h, bufferBytes(h)));
    const auto *p = static_cast<const uint8_t *>(buf);
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, p + done, n - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += size_t(w);
    }
    h.bytes += n;
    return ssize_t(n);
}

int fileClose(int fd) {
    auto it = handles.find(fd);
    if (it == handles.end()) {
        errno = EBADF;
        return -1;
    }
    if (!it->second.reading)
        sleepUntil(it->second.playEnd);
    handles.erase(it);
    return ::close(fd);
}

}  // namespace

const DspBackend fileDsp = {fileOpen, fileIoctl, fileRead, fileWrite, fileClose};

}  // namespace oss
