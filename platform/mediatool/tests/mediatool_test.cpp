// The media connection between two real processes over System V shared
// memory: the front end's segment and its chunks, the slave attaching by
// the id, counters raised from both sides at once, bounded lookups and
// texts against a segment a slave has scribbled over, and the test seam.
#include "mediatool.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs body in a child process; its exit status (0 when body returns true).
template <typename F> int inChild(F body) {
    // The child starts with a copy of this process's memory and its attached segments, so body can
    // use both the captured variables and the mappings already made here.
    pid_t pid = fork();
    // _exit skips the exit handlers and the flushing of buffered output, which the child copied
    // from the parent and would otherwise run or print a second time.
    if (pid == 0)
        _exit(body() ? 0 : 1);
    int status = -1;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus the signal number, so a crash in body can't pass
    // for the 0 of success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Gives each test a new segment with the data pointers of its four chunks looked up beforehand.
// Tests that damage the chunk headers rely on this, since a later lookup may no longer find the
// chunks.
class Connection : public testing::Test {
protected:
    void SetUp() override {
        // A value left in the environment would make MdConnectNew fail or leave a chunk out.
        unsetenv("QN_MEDIATOOL_FAIL");
        MdConnectInit();
        ASSERT_EQ(MdConnectNew(&c), 0);
        ASSERT_NE(c.shm_adr, nullptr);
        keys = FindChunkData(c.shm_adr, "KEYS");
        stat = FindChunkData(c.shm_adr, "STAT");
        fnam = FindChunkData(c.shm_adr, "FNAM");
        ihdr = FindChunkData(c.shm_adr, "IHDR");
    }
    // Also runs after a test that has disconnected by itself; the record's area is then null and
    // the call returns at once.
    void TearDown() override { MdDisconnect(&c); }

    MdConnect c{};
    char *keys = nullptr, *stat = nullptr, *fnam = nullptr, *ihdr = nullptr;
};

TEST_F(Connection, HasTheFourChunksAndItsIdInIhdr) {
    ASSERT_NE(keys, nullptr);
    ASSERT_NE(stat, nullptr);
    ASSERT_NE(fnam, nullptr);
    ASSERT_NE(ihdr, nullptr);
    EXPECT_EQ(int(MdGet32(ihdr + MD_IHDR_ID)), c.shm_talkid);
    EXPECT_EQ(c.master, 1);
    // The third word of the record is the chunk area.
    EXPECT_EQ(reinterpret_cast<char **>(reinterpret_cast<char *>(&c) + 8)[0], c.shm_adr);
    // Every field the front end uses lies inside its chunk, and the chunks
    // inside the segment.
    for (char *chunk : {keys, stat, fnam, ihdr})
        EXPECT_LT(chunk, c.shm_adr + c.shm_size);
    // The chunks are laid out in a fixed order: KEYS data starts at 48 and ends at 128, and STAT
    // data starts at 144, after its own 16-byte header.
    EXPECT_LE(keys + MD_KEYS_SIZE, stat);
    // FNAM data runs from 432 to 4528 in a segment of 4544 bytes; the last 16 hold the zero header
    // that ends the list.
    EXPECT_LE(fnam + MD_FNAM_SIZE, c.shm_adr + c.shm_size);
    EXPECT_EQ(FindChunkData(c.shm_adr, "NONE"), nullptr);
    EXPECT_EQ(FindChunkData(c.shm_adr, "KEY"), nullptr);
    EXPECT_EQ(MdGet32(stat + MD_STAT_STATUS), 0u);
}

TEST_F(Connection, SegmentIsPrivateAndGoesWithItsLastUser) {
    shmid_ds ds;
    ASSERT_EQ(shmctl(c.shm_talkid, IPC_STAT, &ds), 0);
    // The mask is needed because the mode word also carries status flags such as SHM_DEST, checked
    // next.
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
    EXPECT_TRUE(ds.shm_perm.mode & SHM_DEST) << "not marked for removal";
    EXPECT_EQ(ds.shm_nattch, 1u);
    // Kept aside because MdDisconnect sets the record's id to -1.
    const int id = c.shm_talkid;
    MdDisconnect(&c);
    EXPECT_EQ(c.shm_adr, nullptr);
    // This was the only attachment, so detaching it destroys the marked segment and its id no
    // longer answers.
    EXPECT_NE(shmctl(id, IPC_STAT, &ds), 0);
    MdDisconnect(&c);  // harmless twice
}

TEST_F(Connection, SlaveAttachesByIdAndBothSidesSeeTheFields) {
    ASSERT_EQ(FileNameSet(fnam, "/music/a b.wav"), 0);
    EventCounterRaise(keys + MD_KEYS_NEXT, 1);
    const int id = int(MdGet32(ihdr + MD_IHDR_ID));
    // The id is read from IHDR and captured by value, as a slave would receive it. The child
    // attaches the segment a second time, so its pointers come from its own lookups and not from
    // the fixture's.
    EXPECT_EQ(inChild([id] {
                  MdConnect s;
                  if (MdConnectAttach(&s, id) != 0 || s.master != 0)
                      return false;
                  char *k = FindChunkData(s.shm_adr, "KEYS");
                  char *st = FindChunkData(s.shm_adr, "STAT");
                  char *f = FindChunkData(s.shm_adr, "FNAM");
                  char name[64];
                  FileNameGet(f, name, sizeof name);
                  if (std::string(name) != "/music/a b.wav" || EventCounterRead(k + MD_KEYS_NEXT) != 1)
                      return false;
                  MdSet32(st + MD_STAT_STATUS, MD_STATUS_PLAYING);
                  MdSet32(st + MD_STAT_LENGTH, 215);
                  MdTextSet(st + MD_STAT_TITLE, MD_STAT_TITLE_SIZE, "Song");
                  // Drops the child's second mapping only; the parent is still attached, so the
                  // fields written above outlast the child.
                  MdDisconnect(&s);
                  return true;
              }),
              0);
    EXPECT_EQ(MdGet32(stat + MD_STAT_STATUS), MD_STATUS_PLAYING);
    EXPECT_EQ(MdGet32(stat + MD_STAT_LENGTH), 215u);
    char title[MD_STAT_TITLE_SIZE];
    EXPECT_EQ(MdTextGet(stat + MD_STAT_TITLE, MD_STAT_TITLE_SIZE, title, sizeof title), 4u);
    EXPECT_STREQ(title, "Song");
}

TEST_F(Connection, AttachRefusesWhatIsNoMediaConnection) {
    MdConnect s;
    // The record is cleared before the id is checked, which is why an uninitialised one may be
    // passed and has a null area afterwards.
    EXPECT_EQ(MdConnectAttach(&s, -1), -1);
    EXPECT_EQ(s.shm_adr, nullptr);
    // A segment of somebody else's making, without our header.
    const int other = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    ASSERT_GE(other, 0);
    // The new segment is all zero, so the lookup of IHDR meets the end of the list at once. By
    // then the segment is attached, and the refusal has to detach it again.
    EXPECT_EQ(MdConnectAttach(&s, other), -1);
    EXPECT_EQ(s.shm_adr, nullptr);
    shmid_ds ds;
    ASSERT_EQ(shmctl(other, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_nattch, 0u) << "left attached";
    shmctl(other, IPC_RMID, nullptr);
}

// Both sides raise every counter at once, the one off its 8-byte alignment
// (68) too: nothing is lost and the neighbouring fields keep their values.
TEST_F(Connection, CountersRaisedFromTwoProcessesAtOnceLoseNothing) {
    // KEYS data starts at 48, so POSREQ lies at 116, off 8-byte alignment but inside the 16-byte
    // line from 112 to 127. That line also holds the pause flag at 112 and the position at 124, so
    // raising this counter rewrites both neighbours.
    const size_t counters[] = {MD_KEYS_FORWARD, MD_KEYS_BACKWARD, MD_KEYS_PREV,      MD_KEYS_NEXT,
                               MD_KEYS_QUIT,    MD_KEYS_PLAYPAUSE, MD_KEYS_STOP, MD_KEYS_POSREQ};
    // Nonzero values, so that a neighbour overwritten with zeros or with an older state would
    // show.
    MdSet8(keys + MD_KEYS_PAUSE, 1);
    MdSet32(keys + MD_KEYS_POSITION, 0x12345678);
    constexpr int rounds = 20000;
    char *k = keys;
    pid_t pid = fork();
    if (pid == 0) {
        for (int i = 0; i < rounds; i++)
            for (size_t off : counters)
                EventCounterRaise(k + off, 1);
        _exit(0);
    }
    for (int i = 0; i < rounds; i++)
        for (size_t off : counters)
            EventCounterRaise(k + off, 1);
    int status;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Each process adds 20000 to each counter, so 40000 is the sum only if no raise overwrote
    // another.
    for (size_t off : counters)
        EXPECT_EQ(EventCounterRead(keys + off), uint64_t(2 * rounds)) << "counter at " << off;
    EXPECT_EQ(MdGet8(keys + MD_KEYS_PAUSE), 1);
    EXPECT_EQ(MdGet32(keys + MD_KEYS_POSITION), 0x12345678u);
    EventCounterRaise(keys + MD_KEYS_POSREQ, 1000);
    EXPECT_EQ(EventCounterRead(keys + MD_KEYS_POSREQ), uint64_t(2 * rounds + 1000));
}

TEST_F(Connection, FileNamesAreWrittenWholeOrNotAtAll) {
    // 4095 characters and the NUL fill the 4096 bytes exactly; one character more, as in tooLong,
    // is refused and empties the field.
    const std::string longest(MD_FNAM_SIZE - 1, 'a');
    EXPECT_EQ(FileNameSet(fnam, longest.c_str()), 0);
    // Larger than the field, so that the field's size and not the buffer's limits the copy.
    char back[MD_FNAM_SIZE + 8];
    EXPECT_EQ(FileNameGet(fnam, back, sizeof back), longest.size());
    const std::string tooLong(MD_FNAM_SIZE, 'b');
    EXPECT_EQ(FileNameSet(fnam, tooLong.c_str()), -1);
    EXPECT_EQ(FileNameGet(fnam, back, sizeof back), 0u);
    EXPECT_EQ(FileNameSet(fnam, nullptr), 0);
    // Memory outside any segment is not written.
    char outside[8] = "keep";
    EXPECT_EQ(FileNameSet(outside, "x"), -1);
    EXPECT_STREQ(outside, "keep");
    EXPECT_EQ(FindChunkData(outside, "KEYS"), nullptr);
}

// A slave rewrote the chunk headers and left texts without their NUL: the
// chunks found before keep working, lookups now fail cleanly, and no text
// is read or written past the segment.
TEST_F(Connection, ScribbledSegmentIsReadOnlyWithinItsBounds) {
    const size_t size = size_t(c.shm_size);
    memset(stat + MD_STAT_TITLE, 'x', MD_STAT_TITLE_SIZE);
    memset(fnam, 'y', MD_FNAM_SIZE);
    memset(c.shm_adr + size - 16, 'z', 16);  // the end marker
    char title[1024];
    // Without a NUL in the title the output buffer sets the limit: 256 bytes leave room for 255
    // characters. With the 1024-byte buffer below, the field's 256 bytes do.
    EXPECT_EQ(MdTextGet(stat + MD_STAT_TITLE, MD_STAT_TITLE_SIZE, title, 256), 255u);
    EXPECT_EQ(MdTextGet(stat + MD_STAT_TITLE, MD_STAT_TITLE_SIZE, title, sizeof title), size_t(MD_STAT_TITLE_SIZE));
    // The field claims 100 bytes but only 3 remain in the segment, so 3 are read. The write below
    // keeps the last of them for the NUL and stores "ab".
    EXPECT_EQ(MdTextGet(c.shm_adr + size - 3, 100, title, sizeof title), 3u);
    EXPECT_EQ(MdTextGet(title, 10, title, sizeof title), 0u) << "not in a segment";
    MdTextSet(c.shm_adr + size - 3, 100, "abcdef");
    EXPECT_STREQ(c.shm_adr + size - 3, "ab");

    // The KEYS header claims the whole address space.
    memset(keys - 12, 0xff, 4);
    // The claimed length exceeds what is left, which ends the walk. STAT lies behind KEYS and is
    // lost with it, while IHDR lies before it and is still found.
    EXPECT_EQ(FindChunkData(c.shm_adr, "KEYS"), nullptr);
    EXPECT_EQ(FindChunkData(c.shm_adr, "STAT"), nullptr);
    EXPECT_NE(FindChunkData(c.shm_adr, "IHDR"), nullptr);
    // Counters work on the pointer alone and read no header, so a pointer found earlier stays
    // usable.
    EventCounterRaise(keys + MD_KEYS_STOP, 1);
    EXPECT_EQ(EventCounterRead(keys + MD_KEYS_STOP), 1u);
}

struct AreaRow {
    const char *what;
    std::vector<std::pair<std::string, uint32_t>> chunks;  // name, size
    size_t cutTo;  // bytes of the area kept; 0: all
    const char *name;
    long expected;  // data offset, or -1 for none
};

void PrintTo(const AreaRow &r, std::ostream *os) { *os << r.what; }

// Builds an area in the segment's layout from a row. The bytes added by resize are zero, which
// supplies the padding, the end header and the missing letters of short names.
std::vector<char> areaOf(const AreaRow &r) {
    std::vector<char> a;
    for (const auto &ch : r.chunks) {
        const size_t at = a.size();
        // Only the space is capped at 512 bytes; the header still gets the full size, so a row can
        // claim 0xffffffff without allocating it. For {"XTRA", 5} this adds 16 + 16 bytes, which
        // puts the data of the next chunk at 48.
        a.resize(at + 16 + ((std::min<uint32_t>(ch.second, 512) + 15) & ~15u));
        memcpy(a.data() + at, ch.first.data(), std::min<size_t>(4, ch.first.size()));
        for (int i = 0; i < 4; i++)
            a[at + 4 + i] = char(ch.second >> (8 * i));
    }
    a.resize(a.size() + 16);
    // Cutting to 60 leaves 44 of the 80 data bytes of KEYS. Cutting to 40 leaves 8 bytes after
    // XTRA, too few for a header.
    if (r.cutTo)
        a.resize(r.cutTo);
    return a;
}

// A std::string made from a literal stops at the first NUL, so the name of four NULs is empty and
// its header reads as the end of the list. KEYS with 79 bytes is one short of its fields and
// counts as missing, while XTRA has no least size and is found even when empty.
const AreaRow areaRows[] = {
    {"first chunk", {{"KEYS", 80}}, 0, "KEYS", 16},
    {"after an unknown chunk", {{"XTRA", 5}, {"STAT", 272}}, 0, "STAT", 48},
    {"missing", {{"KEYS", 80}}, 0, "STAT", -1},
    {"KEYS too small for its fields", {{"KEYS", 79}}, 0, "KEYS", -1},
    {"IHDR too small", {{"IHDR", 4}}, 0, "IHDR", -1},
    {"unknown chunk of no size", {{"XTRA", 0}}, 0, "XTRA", 16},
    {"data past the end", {{"KEYS", 80}}, 60, "KEYS", -1},
    {"header cut short", {{"XTRA", 16}, {"KEYS", 80}}, 40, "KEYS", -1},
    {"size beyond everything", {{"XTRA", 0xffffffffu}, {"KEYS", 80}}, 0, "KEYS", -1},
    {"end marker stops the walk", {{"IHDR", 16}, {"\0\0\0\0", 16}, {"KEYS", 80}}, 0, "KEYS", -1},
    {"name of three characters", {{"KEY\0", 80}}, 0, "KEY", -1},
};

class Lookup : public testing::TestWithParam<AreaRow> {};

TEST_P(Lookup, FindsOnlyWholeChunksInsideTheArea) {
    const AreaRow &r = GetParam();
    std::vector<char> area = areaOf(r);
    // The size is passed in, so the lookup works on plain memory that belongs to no attached
    // segment.
    char *found = FindChunkDataIn(area.data(), area.size(), r.name);
    if (r.expected < 0)
        EXPECT_EQ(found, nullptr);
    else
        EXPECT_EQ(found, area.data() + r.expected);
}

INSTANTIATE_TEST_SUITE_P(Areas, Lookup, testing::ValuesIn(areaRows));

struct SeamRow {
    const char *value;
    const char *missing;  // the chunk left out, or null
};

class Seam : public testing::TestWithParam<SeamRow> {
protected:
    // The variable belongs to the whole process and would reach later tests; this runs even when
    // an assertion ends the test early.
    void TearDown() override { unsetenv("QN_MEDIATOOL_FAIL"); }
};

TEST_P(Seam, FailsTheConnectionOrLeavesOneChunkOut) {
    const SeamRow &r = GetParam();
    setenv("QN_MEDIATOOL_FAIL", r.value, 1);
    MdConnect c;
    if (std::string(r.value) == "connect") {
        EXPECT_EQ(MdConnectNew(&c), -1);
        EXPECT_EQ(c.shm_adr, nullptr);
        return;
    }
    ASSERT_EQ(MdConnectNew(&c), 0);
    // A chunk left out takes no space and those after it move up, so without KEYS the STAT header
    // starts at 32 and the other three chunks are still found.
    for (const char *name : {"KEYS", "STAT", "FNAM", "IHDR"}) {
        const bool gone = r.missing && std::string(name) == r.missing;
        EXPECT_EQ(FindChunkData(c.shm_adr, name) == nullptr, gone) << name;
    }
    MdPlaylist *list = PlaylistNew();
    EXPECT_EQ(list == nullptr, std::string(r.value) == "playlist");
    // The list is null for "playlist", which delete accepts.
    PlaylistDelete(list);
    MdDisconnect(&c);
}

INSTANTIATE_TEST_SUITE_P(Values, Seam,
                         testing::Values(SeamRow{"connect", nullptr}, SeamRow{"KEYS", "KEYS"},
                                         SeamRow{"STAT", "STAT"}, SeamRow{"FNAM", "FNAM"},
                                         SeamRow{"IHDR", "IHDR"}, SeamRow{"playlist", nullptr},
                                         SeamRow{"", nullptr}),
                         [](const testing::TestParamInfo<SeamRow> &i) {
                             // A test name must not be empty, so the row with the empty value
                             // needs a name of its own.
                             return std::string(*i.param.value ? i.param.value : "none");
                         });

}  // namespace
