// Archive members: archives made by the real cpio and gzip programs, and
// damaged ones made from them.
#include "i18n/archive.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

using qntest::readFile;
using qntest::runCommand;
using qntest::shellQuote;
using qntest::TempDir;
using qntest::writeFile;

namespace {

// Builds <dir>/<name>.cgz from the files listed (paths as cpio stores them,
// relative to `from`).
std::string makeArchive(const TempDir &dir, const std::string &name, const std::string &from,
                        const std::string &members) {
    // printf turns each \n in `members` into a line end, because cpio reads one path per line.
    // `members` is printf's format string inside single quotes, so a percent sign or a single
    // quote in a name would not reach cpio as written.
    std::string out = dir / (name + ".cgz");
    qntest::CommandResult r =
        runCommand("cd " + shellQuote(from) + " && printf '" + members +
                   "' | cpio --quiet -o -H newc | gzip -9 > " + shellQuote(out));
    EXPECT_EQ(r.status, 0) << r.output;
    return out;
}

// What one extraction gave: the return code and the text it left on standard output.
struct Extraction {
    int result;
    std::string printed;
};

// Opens the archive anew for each call, so every extraction starts at the first byte. Passing
// false for `showErrors` sends the error text to standard output, where the capture picks it up
// for comparison.
Extraction extract(const std::string &archive, const std::string &member,
                   const std::string &output) {
    int fd = open(archive.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    testing::internal::CaptureStdout();
    int result = extractArchiveMember(fd, member.c_str(), output.c_str(), false);
    std::string printed = testing::internal::GetCapturedStdout();
    close(fd);
    return {result, printed};
}

// Each test gets its own archive, and the members' order matters: "ne.o" comes before "fr1.tr",
// which the damage cases rely on. "sub" is there as a member that is not a regular file.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The explicit length keeps the bytes after the embedded null: 1 + 16 + 3 written bytes
        // and the literal's own terminator make 21. The literal is split because \x7f would
        // otherwise take the E as another hex digit.
        writeFile(dir / "ne.o", std::string("\x7f" "ELF module bytes\0\1\2", 21), 0644);
        writeFile(dir / "fr1.tr", std::string(5000, 'x'), 0600);
        writeFile(dir / "empty", "");
        ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
        archive = makeArchive(dir, "good", dir.path(), "ne.o\\nfr1.tr\\nempty\\nsub\\n");
    }
    TempDir dir;
    std::string archive;
};

TEST_F(ArchiveTest, MembersComeOutWholeWithTheirPermissionBits) {
    TempDir out;
    // All three go to the same path, so each pass must also replace the longer or shorter file of
    // the pass before.
    for (const char *name : {"ne.o", "fr1.tr", "empty"}) {
        Extraction e = extract(archive, name, out / "member");
        EXPECT_EQ(e.result, 0) << name;
        EXPECT_EQ(e.printed, "");
        EXPECT_EQ(readFile(out / "member"), readFile(dir / name)) << name;
    }
    struct stat st;
    ASSERT_EQ(stat((out / "member").c_str(), &st), 0);
    // The file left is "empty", from the last pass. Had the path kept the 0600 of "fr1.tr" from
    // the pass before, this would fail.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(ArchiveTest, MissingMemberAndNonFileMemberAreReportedAsNotInTheArchive) {
    TempDir out;
    // An absent name, a directory, a mere prefix of "ne.o", and the name cpio gives its end
    // marker: none may count as a match.
    for (const char *name : {"tulip.o", "sub", "ne", "TRAILER!!!"}) {
        Extraction e = extract(archive, name, out / "member");
        EXPECT_EQ(e.result, 1) << name;
        EXPECT_EQ(e.printed, std::string("Cannot find archive member ") + name +
                                 ": file does not exist in archive\n");
        EXPECT_FALSE(qntest::fileExists(out / "member"));
    }
}

TEST_F(ArchiveTest, AnOlderFileAtTheOutputPathNeverPassesForAMissingMember) {
    TempDir out;
    writeFile(out / "member", "left over from an earlier extraction");
    Extraction e = extract(archive, "tulip.o", out / "member");
    EXPECT_EQ(e.result, 1);
    EXPECT_FALSE(qntest::fileExists(out / "member"));
}

TEST_F(ArchiveTest, TheOutputPathIsNotFollowedAsASymbolicLink) {
    TempDir out;
    writeFile(out / "target", "precious");
    ASSERT_EQ(symlink((out / "target").c_str(), (out / "member").c_str()), 0);
    EXPECT_EQ(extract(archive, "ne.o", out / "member").result, 0);
    EXPECT_EQ(readFile(out / "target"), "precious");
    // Reading follows links, so finding the module's bytes here while the target keeps its own
    // shows that the link itself was replaced.
    EXPECT_EQ(readFile(out / "member"), readFile(dir / "ne.o"));
}

TEST_F(ArchiveTest, TheStreamPositionMovesSoTheCallerRewindsForASecondMember) {
    TempDir out;
    int fd = open(archive.c_str(), O_RDONLY);
    testing::internal::CaptureStdout();
    EXPECT_EQ(extractArchiveMember(fd, "fr1.tr", (out / "a").c_str(), false), 0);
    // This call starts reading where the first one left the descriptor, not at the gzip header, so
    // "ne.o" is not found although the archive holds it.
    EXPECT_EQ(extractArchiveMember(fd, "ne.o", (out / "b").c_str(), false), 1);
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(extractArchiveMember(fd, "ne.o", (out / "b").c_str(), false), 0);
    testing::internal::GetCapturedStdout();
    close(fd);
    EXPECT_EQ(readFile(out / "b"), readFile(dir / "ne.o"));
}

TEST_F(ArchiveTest, NamesThatClimbOutOfADirectoryWriteOnlyTheMappedPath) {
    TempDir out;
    ASSERT_EQ(mkdir((dir / "deep").c_str(), 0755), 0);
    writeFile(dir / "evil", "escape");
    // cpio runs inside "deep", so "../evil" names the file just written in `dir` and is stored
    // with its leading dots.
    std::string climbing = makeArchive(dir, "climbing", dir / "deep", "../evil\\n");
    EXPECT_EQ(extract(climbing, "../evil", out / "member").result, 0);
    EXPECT_EQ(readFile(out / "member"), "escape");
    // Where the file would land if the member's name, rather than the output path, decided the
    // place.
    EXPECT_FALSE(qntest::fileExists(out.path() + "/../evil"));

    // Unpacking a whole archive refuses such a name and writes nothing for it.
    TempDir unpack;
    int fd = open(climbing.c_str(), O_RDONLY);
    std::string member, reason;
    EXPECT_EQ(extractArchiveAll(fd, unpack.path().c_str(), &member, &reason), 1);
    close(fd);
    EXPECT_EQ(member, "../evil");
    EXPECT_EQ(reason, "member name leaves the target directory");
    EXPECT_FALSE(qntest::fileExists(unpack.path() + "/../evil"));
}

TEST_F(ArchiveTest, UnpackingEverythingKeepsTheTreeBelowTheDirectory) {
    TempDir unpack;
    int fd = open(archive.c_str(), O_RDONLY);
    std::string member, reason;
    EXPECT_EQ(extractArchiveAll(fd, unpack.path().c_str(), &member, &reason), 0) << reason;
    close(fd);
    EXPECT_EQ(readFile(unpack / "fr1.tr"), readFile(dir / "fr1.tr"));
    struct stat st;
    EXPECT_EQ(stat((unpack / "sub").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(ArchiveTest, AFailedWriteOfTheMemberNamesItsCause) {
    TempDir out;
    // The member (5000 bytes) outgrows the file size limit while it is written.
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Only the soft limit drops; keeping the hard limit lets an unprivileged process raise it
    // again afterwards.
    struct rlimit small = {1000, previous.rlim_max};
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, whose text
    // is the "File too large" expected below.
    auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Extraction e = extract(archive, "fr1.tr", out / "member");
    // The limit holds for the whole process, so it is lifted before anything else writes files.
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(e.result, 1);
    EXPECT_EQ(e.printed, "Cannot find archive member fr1.tr: cannot write " + (out / "member") +
                             ": File too large\n");
    // Nothing half-written is left for a later reader (the second stage's font).
    EXPECT_FALSE(qntest::fileExists(out / "member"));
}

TEST_F(ArchiveTest, DamagedArchivesGiveOneWithTheReadersText) {
    std::string bytes = readFile(archive);
    // The inflated archive, so that header fields can be changed at fixed offsets. zlib hands data
    // without a gzip header through unchanged, so these cases need no compressing again.
    std::string plain = runCommand("zcat " + shellQuote(archive)).output;
    TempDir out;
    // A header is 110 bytes: 6 of magic, then 13 fields of 8 hex digits. Offset 54 (6 + 6 * 8) is
    // the file size, 94 (6 + 11 * 8) the name size, and 20 the last two digits of the mode. A cut
    // at 60 therefore ends inside the first header, and all three altered fields belong to "ne.o".
    struct Case {
        const char *name;
        std::string content;
        const char *text;
    } cases[] = {
        {"truncated gzip", bytes.substr(0, bytes.size() / 2), "archive is truncated"},
        {"flipped byte in the deflate data",
         bytes.substr(0, 30) + std::string(1, static_cast<char>(bytes[30] ^ 0x55)) +
             bytes.substr(31),
         "damaged gzip data"},
        {"not cpio", std::string("070707") + std::string(200, '0'),
         "bad magic (not a new ASCII cpio archive)"},
        {"header cut short", plain.substr(0, 60), "archive is truncated"},
        {"name size of a gigabyte",
         plain.substr(0, 94) + "40000000" + plain.substr(102), "bad header (member name too long)"},
        {"file size beyond the data",
         plain.substr(0, 54) + "7FFFFFF0" + plain.substr(62), "archive is truncated"},
        {"non-hex field", plain.substr(0, 20) + "zz" + plain.substr(22),
         "bad header (not a hexadecimal number)"},
        {"member cut short", plain.substr(0, plain.find("fr1.tr") + 3000),
         "archive is truncated"},
    };
    for (const Case &c : cases) {
        writeFile(out / "bad", c.content);
        // Member "fr1.tr" follows "ne.o": every damage lies before or in it.
        Extraction e = extract(out / "bad", "fr1.tr", out / "member");
        EXPECT_EQ(e.result, 1) << c.name;
        // rfind from position 0 can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(e.printed.rfind("Cannot find archive member fr1.tr: ", 0), 0u) << c.name;
        EXPECT_NE(e.printed.find(c.text), std::string::npos) << c.name << ": " << e.printed;
        EXPECT_FALSE(qntest::fileExists(out / "member")) << c.name;
    }

    // Unpacking everything: the members before the damage stay, the one it
    // cut is not left half-written.
    TempDir unpack;
    // The name, its null and the padding take 10 bytes, so 2990 of the member's 5000 data bytes
    // remain.
    writeFile(out / "bad", plain.substr(0, plain.find("fr1.tr") + 3000));
    int fd = open((out / "bad").c_str(), O_RDONLY);
    std::string member, reason;
    EXPECT_EQ(extractArchiveAll(fd, unpack.path().c_str(), &member, &reason), 1);
    close(fd);
    EXPECT_EQ(member, "fr1.tr");
    EXPECT_EQ(reason, "archive is truncated");
    EXPECT_EQ(readFile(unpack / "ne.o"), readFile(dir / "ne.o"));
    EXPECT_FALSE(qntest::fileExists(unpack / "fr1.tr"));
}

}  // namespace
