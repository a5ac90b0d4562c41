// The stand-in sound device and the WAV reader behind it; the real device
// backend against a file that is no sound device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/soundcard.h>
#include <unistd.h>
#include <vector>

#include "oss/backend.h"
#include "oss/wav.h"

using oss::fileDsp;

namespace {

// Builds a WAV image in memory: the 12-byte RIFF header, an optional LIST chunk, a 16-byte format
// chunk, then the data chunk. Without a list the samples start at 12 + 8 + 16 + 8 = 44. A nonzero
// `dataLength` changes only the length the data chunk declares, not the bytes that follow it.
std::vector<uint8_t> wavFile(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                             const std::vector<uint8_t> &samples, uint32_t listLength = 0,
                             uint32_t dataLength = 0) {
    std::vector<uint8_t> f;
    auto put = [&](const char *s) { f.insert(f.end(), s, s + 4); };
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) f.push_back(uint8_t(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { f.push_back(uint8_t(v)); f.push_back(uint8_t(v >> 8)); };
    // The RIFF size stays 0 because walkChunks() compares only the two signatures and takes the
    // file's length from its caller.
    put("RIFF"); u32(0); put("WAVE");
    if (listLength) {  // a chunk before the format, padded to an even size
        put("LIST"); u32(listLength);
        // The declared length stays odd while the body gets one more byte, 3 becoming 4, which
        // matches the step walkChunks() takes to the next chunk.
        f.insert(f.end(), listLength + (listLength & 1), 'a');
    }
    // walkChunks() skips the byte rate written last here, so it does no harm that the product
    // wraps in 32 bits for a rate of 4000000000.
    put("fmt "); u32(16); u16(tag); u16(channels); u32(rate); u32(rate * channels * bits / 8);
    u16(uint16_t(channels * bits / 8)); u16(bits);
    put("data"); u32(dataLength ? dataLength : uint32_t(samples.size()));
    f.insert(f.end(), samples.begin(), samples.end());
    return f;
}

// The process id keeps test runs going on at the same time from sharing files. An empty TMPDIR
// counts as unset.
std::string tempPath(const char *name) {
    const char *dir = std::getenv("TMPDIR");
    std::string base = dir && *dir ? dir : "/tmp";
    return base + "/qn-oss-" + std::to_string(getpid()) + "-" + name;
}

// The stream is a temporary, so the file is truncated, written and closed by the end of the
// statement, and a device opened next sees all the bytes.
void writeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// A file that cannot be opened reads as an empty vector, so a missing output shows up as a wrong
// size in the caller's check.
std::vector<uint8_t> readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sets the device up in the order fragment, format, channels, rate and returns the negated number
// of the first step that fails, or 0. An OSS driver may accept a call yet write back another
// value, so each granted value is compared as well as the return code.
int configure(int fd, int format = AFMT_S16_LE, int channels = 1, int rate = 8000) {
    // The upper half is the number of fragments and the lower half the power of two of their size:
    // 8 fragments of 256 bytes, 2048 in all, or 128 ms at 16000 bytes a second.
    int frag = 0x00080008;
    if (fileDsp.ioctl(fd, SNDCTL_DSP_SETFRAGMENT, &frag) != 0)
        return -1;
    if (fileDsp.ioctl(fd, SNDCTL_DSP_SETFMT, &format) != 0 || format != AFMT_S16_LE)
        return -2;
    if (fileDsp.ioctl(fd, SNDCTL_DSP_CHANNELS, &channels) != 0 || channels != 1)
        return -3;
    if (fileDsp.ioctl(fd, SNDCTL_DSP_SPEED, &rate) != 0 || rate != 8000)
        return -4;
    return 0;
}

}  // namespace

// Checks result, offset and length against hand-computed values. With a 3-byte list the format
// chunk starts at 12 + 8 + 4 = 24 and the data chunk at 48, so the samples begin at 56. The
// streamed length 0xffffffff is cut to the 64 bytes really there.
TEST(WavHeader, Cases) {
    std::vector<uint8_t> pcm(64, 0x11);
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        oss::WavResult result;
        uint64_t offset, length;
    } cases[] = {
        {"mono 16-bit", wavFile(1, 1, 8000, 16, pcm), oss::WavResult::Ok, 44, 64},
        {"odd chunk padded", wavFile(1, 1, 8000, 16, pcm, 3), oss::WavResult::Ok, 56, 64},
        {"streamed length", wavFile(1, 1, 8000, 16, pcm, 0, 0xffffffffu), oss::WavResult::Ok, 44, 64},
        {"8-bit refused", wavFile(1, 1, 8000, 8, pcm), oss::WavResult::Bad, 0, 0},
        {"float refused", wavFile(3, 1, 8000, 16, pcm), oss::WavResult::Bad, 0, 0},
        {"no channels", wavFile(1, 0, 8000, 16, pcm), oss::WavResult::Bad, 0, 0},
        {"raw samples", pcm, oss::WavResult::NotWav, 0, 0},
    };
    for (auto &c : cases) {
        oss::WavData d;
        EXPECT_EQ(oss::parseWavHeader(c.file.data(), c.file.size(), c.file.size(), &d), c.result) << c.name;
        // The expected offset and length mean something only for Ok; walkChunks() leaves the
        // output untouched on the other results.
        if (c.result == oss::WavResult::Ok) {
            EXPECT_EQ(d.offset, c.offset) << c.name;
            EXPECT_EQ(d.length, c.length) << c.name;
        }
    }
    // Cut before the data chunk: broken.
    auto cut = wavFile(1, 1, 8000, 16, pcm);
    oss::WavData d;
    // The format chunk ends at 36 and another chunk header would need 44 bytes, so with 40
    // available the walk ends without having met the data chunk.
    EXPECT_EQ(oss::parseWavHeader(cut.data(), 40, 40, &d), oss::WavResult::Bad);
}

// The read position must survive close and open: the first round takes bytes 0 to 2047, the second
// the remaining 952 and then 1096 zero bytes.
TEST(FileDsp, RecordsFileThenSilenceAcrossOpensAtDevicePace) {
    std::vector<uint8_t> samples(3000);
    // Since 7 is odd, the values repeat only after 256 bytes, so samples that are shifted or read
    // twice do not compare equal.
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = uint8_t(i * 7 + 1);
    std::string in = tempPath("in.wav");
    writeFile(in, wavFile(1, 1, 8000, 16, samples));
    setenv("QN_DSP_INPUT", in.c_str(), 1);
    unsetenv("QN_DSP_REFUSE");

    std::vector<uint8_t> got;
    auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 2; round++) {
        int fd = fileDsp.open(O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(configure(fd), 0);
        std::vector<uint8_t> buf(2048);
        ASSERT_EQ(fileDsp.read(fd, buf.data(), buf.size()), 2048);
        got.insert(got.end(), buf.begin(), buf.end());
        EXPECT_EQ(fileDsp.close(fd), 0);
    }
    // 4096 bytes at 16000 bytes a second cannot come sooner than 256 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    ASSERT_EQ(got.size(), 4096u);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), got.begin()));
    // Past the 3000 recorded bytes the device must deliver zeros, not an end of file or a short
    // read.
    for (size_t i = samples.size(); i < got.size(); i++)
        ASSERT_EQ(got[i], 0) << i;
    unlink(in.c_str());
}

// Two rounds of open, write and close must leave 4096 bytes, which shows that the second open
// keeps what the first one wrote.
TEST(FileDsp, PlaybackAppendsAndCloseWaitsForTheBuffer) {
    std::string out = tempPath("out.raw");
    // Output is appended, so a file left by an earlier run would spoil the size check.
    unlink(out.c_str());
    setenv("QN_DSP_OUTPUT", out.c_str(), 1);
    unsetenv("QN_DSP_REFUSE");
    std::vector<uint8_t> block(2048, 0x5a);
    auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 2; round++) {
        int fd = fileDsp.open(O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(configure(fd), 0);
        // The block is as large as the whole buffer configure() asks for. The two blocks last 256
        // ms together, and the time check allows a little less.
        ASSERT_EQ(fileDsp.write(fd, block.data(), block.size()), 2048);
        EXPECT_EQ(fileDsp.close(fd), 0);
    }
    // Each close lasts until its 128 ms of sound have been played.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_EQ(readFile(out).size(), 4096u);
    unlink(out.c_str());
}

// A prefix limits the refusal to one direction, so "write:open" leaves a recording device alone.
// Without a prefix the step is refused for the direction under test, and an unknown word refuses
// nothing.
TEST(FileDsp, RefusesTheStepItIsToldTo) {
    struct Case {
        const char *refuse;
        bool reading;
        int expect;  // 1: open fails, else configure()'s answer
    } cases[] = {
        {"open", true, 1},           {"read:open", true, 1},    {"write:open", true, 0},
        {"write:open", false, 1},    {"fragment", false, -1},   {"read:format", true, -2},
        {"channels", true, -3},      {"write:rate", false, -4}, {"read:rate", false, 0},
        {"nonsense", true, 0},
    };
    unsetenv("QN_DSP_INPUT");
    unsetenv("QN_DSP_OUTPUT");
    for (auto &c : cases) {
        setenv("QN_DSP_REFUSE", c.refuse, 1);
        int fd = fileDsp.open(c.reading ? O_RDONLY : O_WRONLY);
        if (c.expect == 1) {
            EXPECT_LT(fd, 0) << c.refuse;
            // No descriptor was handed out, so there is nothing to configure or close.
            continue;
        }
        ASSERT_GE(fd, 0) << c.refuse;
        EXPECT_EQ(configure(fd), c.expect) << c.refuse;
        fileDsp.close(fd);
    }
    unsetenv("QN_DSP_REFUSE");
}

// Refusing a transfer must not disturb the setup: open and all of configure() succeed, and only
// the read or write itself returns -1.
TEST(FileDsp, RefusesTransfersWhenToldTo) {
    unsetenv("QN_DSP_INPUT");
    unsetenv("QN_DSP_OUTPUT");
    uint8_t buf[64] = {};
    for (const char *refuse : {"read", "write"}) {
        setenv("QN_DSP_REFUSE", refuse, 1);
        // The first letter of the refused word picks the direction, so the device is opened for
        // the very transfer that is to fail.
        bool reading = refuse[0] == 'r';
        int fd = fileDsp.open(reading ? O_RDONLY : O_WRONLY);
        ASSERT_GE(fd, 0) << refuse;
        EXPECT_EQ(configure(fd), 0) << refuse;
        EXPECT_EQ(reading ? fileDsp.read(fd, buf, sizeof buf) : fileDsp.write(fd, buf, sizeof buf), -1) << refuse;
        fileDsp.close(fd);
    }
    unsetenv("QN_DSP_REFUSE");
}

// Tags, lists or a picture may come before the samples, of any size: the
// device finds the data chunk wherever it starts, and refuses a file that
// has none however far it looks.
TEST(FileDsp, FindsTheSamplesPastLongChunks) {
    // One sample value throughout: recording goes on where an earlier one
    // stopped, so where in the data a read starts is not known here.
    std::vector<uint8_t> samples(32768);
    // Each sample is the byte pair 34 12, so a read from any even position compares equal to the
    // start. The four reads below take 8192 of the 32768 bytes and stay clear of the silence after
    // the end.
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = i % 2 ? 0x12 : 0x34;
    std::string in = tempPath("long-list.wav");
    setenv("QN_DSP_INPUT", in.c_str(), 1);
    unsetenv("QN_DSP_REFUSE");
    // parseWavFile() reads blocks of 65536 bytes. A list of 65000 puts the data chunk's header at
    // 65044, inside the first block, and one of 70000 puts it at 70044, beyond it. 70001 adds the
    // padding byte at that distance.
    for (uint32_t listLength : {65000u, 70000u, 70001u, 1u << 20}) {
        std::vector<uint8_t> file = wavFile(1, 1, 8000, 16, samples, listLength);
        writeFile(in, file);
        int fd = fileDsp.open(O_RDONLY);
        ASSERT_GE(fd, 0) << listLength;
        EXPECT_EQ(configure(fd), 0) << listLength;
        std::vector<uint8_t> got(2048);
        EXPECT_EQ(fileDsp.read(fd, got.data(), got.size()), ssize_t(got.size())) << listLength;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), samples.begin())) << listLength;
        fileDsp.close(fd);

        // Dropping the samples and the 8-byte chunk header leaves a file that ends right after its
        // format chunk.
        file.resize(file.size() - samples.size() - 8);  // no data chunk
        writeFile(in, file);
        EXPECT_LT(fileDsp.open(O_RDONLY), 0) << listLength;
    }
    unsetenv("QN_DSP_INPUT");
    unlink(in.c_str());
}

// The header decides what is granted, so asking for mono 8000 Hz fails at the channels step for a
// stereo file and at the rate step for another rate. A rate of 4000000000 does not fit the int an
// ioctl carries, yet must fail at that same step.
TEST(FileDsp, GrantsOnlyTheLayoutOfAWavInput) {
    struct Case {
        uint16_t channels;
        uint32_t rate;
        int expect;  // configure()'s answer when mono 8000 Hz is asked for
    } cases[] = {{1, 8000, 0}, {2, 8000, -3}, {1, 16000, -4}, {1, 4000000000u, -4}};
    std::string in = tempPath("layout.wav");
    setenv("QN_DSP_INPUT", in.c_str(), 1);
    unsetenv("QN_DSP_REFUSE");
    for (const auto &c : cases) {
        writeFile(in, wavFile(1, c.channels, c.rate, 16, std::vector<uint8_t>(64)));
        int fd = fileDsp.open(O_RDONLY);
        ASSERT_GE(fd, 0) << c.rate;
        EXPECT_EQ(configure(fd), c.expect) << c.channels << " " << c.rate;
        fileDsp.close(fd);
    }
    unsetenv("QN_DSP_INPUT");
    unlink(in.c_str());
}

// An input that is set but unusable must fail at open, be it an 8-bit WAV file or a missing path,
// rather than pass for silence.
TEST(FileDsp, BadInputFileDoesNotOpen) {
    std::string in = tempPath("bad.wav");
    writeFile(in, wavFile(1, 1, 8000, 8, std::vector<uint8_t>(16)));
    setenv("QN_DSP_INPUT", in.c_str(), 1);
    EXPECT_LT(fileDsp.open(O_RDONLY), 0);
    setenv("QN_DSP_INPUT", "/nonexistent/input.raw", 1);
    EXPECT_LT(fileDsp.open(O_RDONLY), 0);
    unsetenv("QN_DSP_INPUT");
    unlink(in.c_str());
}

// The stand-in never plays into its own recording, whatever name or link
// the two settings use; /dev/null as both destroys nothing and is fine.
TEST(FileDsp, OutputNeverLandsOnItsInput) {
    std::string in = tempPath("both.raw");
    std::string link = tempPath("both-link.raw");
    std::vector<uint8_t> recording(4096, 0x22);
    writeFile(in, recording);
    ASSERT_EQ(symlink(in.c_str(), link.c_str()), 0);
    // The second name is a symbolic link to the input, so comparing the two path strings would not
    // be enough to tell that they are one file.
    for (const std::string &out : {in, link}) {
        setenv("QN_DSP_INPUT", in.c_str(), 1);
        setenv("QN_DSP_OUTPUT", out.c_str(), 1);
        EXPECT_LT(fileDsp.open(O_RDONLY), 0) << out;
        int fd = fileDsp.open(O_WRONLY);
        EXPECT_LT(fd, 0) << out;
        // Reached only if the open wrongly succeeds: playing a block then makes any damage visible
        // in the comparison with the recording below.
        if (fd >= 0) {
            std::vector<uint8_t> heard(2048, 0x55);
            configure(fd);
            fileDsp.write(fd, heard.data(), heard.size());
            fileDsp.close(fd);
        }
        EXPECT_EQ(readFile(in), recording) << out;
    }
    // Both settings name the same path here too, but both directions must open.
    setenv("QN_DSP_INPUT", "/dev/null", 1);
    setenv("QN_DSP_OUTPUT", "/dev/null", 1);
    for (int flags : {O_RDONLY, O_WRONLY}) {
        int fd = fileDsp.open(flags);
        EXPECT_GE(fd, 0) << flags;
        if (fd >= 0)
            fileDsp.close(fd);
    }
    unsetenv("QN_DSP_INPUT");
    unsetenv("QN_DSP_OUTPUT");
    unlink(link.c_str());
    unlink(in.c_str());
}

// Opening a regular file succeeds, so it is the first sound ioctl that tells it from a device. The
// path changes between the two opens, and the second must already use the new one.
TEST(RealDsp, AFileIsNoSoundDevice) {
    std::string path = tempPath("notadsp");
    writeFile(path, {1, 2, 3});
    setenv("QN_DSP_DEVICE", path.c_str(), 1);
    int fd = oss::realDsp.open(O_RDONLY);
    ASSERT_GE(fd, 0);
    int frag = 0x00080008;
    EXPECT_EQ(oss::realDsp.ioctl(fd, SNDCTL_DSP_SETFRAGMENT, &frag), -1);
    EXPECT_EQ(oss::realDsp.close(fd), 0);
    setenv("QN_DSP_DEVICE", "/nonexistent/dsp", 1);
    EXPECT_LT(oss::realDsp.open(O_RDONLY), 0);
    unsetenv("QN_DSP_DEVICE");
    unlink(path.c_str());
}
