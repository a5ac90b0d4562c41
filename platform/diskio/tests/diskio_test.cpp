// The recording mode of the disk layer: simulated drives found by the node's
// device number, the calls they get, and drives that do not answer. The
// nodes are made in a tmpfs of a mount namespace of the test's own.
#include "diskio.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// Tests the disk layer through two fixtures that steer it by environment variables and clear them
// afterwards. DiskRecord makes device nodes, which needs root, and compares the record with the
// calls made. DiskImage maps names to a temporary file and checks geometry and transfers against
// it without root.
class DiskRecord : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qntest::isRoot())
            GTEST_SKIP() << "needs root for device nodes in a private mount namespace";
        // A new namespace can still share mount events with its parent. Making the whole tree
        // private keeps the tmpfs mounted below out of the host's view.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "no mount namespace here";
        nodes_ = dir_ / "nodes";
        ASSERT_EQ(mkdir(nodes_.c_str(), 0755), 0);
        ASSERT_EQ(mount("diskio-test", nodes_.c_str(), "tmpfs", 0, "mode=0755"), 0);
        // TearDown also runs after a skip or a failed assertion in SetUp, so it needs to know
        // whether there is anything to unmount.
        mounted_ = true;
        record_ = dir_ / "record";
        setenv("QN_DISKIO_RECORD", record_.c_str(), 1);
        // Drive 3:0 answers drive commands; 22:64 opens but does not.
        setenv("QN_DISKIO_DRIVES", "3:0,22:64!", 1);
    }
    void TearDown() override {
        unsetenv("QN_DISKIO_RECORD");
        unsetenv("QN_DISKIO_DRIVES");
        if (mounted_)
            umount(nodes_.c_str());
    }
    std::string node(const char *name, unsigned major, unsigned minor, mode_t type = S_IFBLK) {
        std::string path = nodes_ + "/" + name;
        // Mode 0600 is what the record later shows for the node. EXPECT is used because ASSERT
        // cannot return from a function that yields a value.
        EXPECT_EQ(mknod(path.c_str(), type | 0600, makedev(major, minor)), 0) << path;
        return path;
    }
    qntest::TempDir dir_;
    std::string nodes_, record_;
    bool mounted_ = false;
};

TEST_F(DiskRecord, SimulatedDrivesAnswerAndEveryCallIsRecorded) {
    std::string hda = node("hda", 3, 0);
    int fd = qndiskio::open(hda.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const unsigned char features[4] = {0xef, 0, 0xaa, 0};
    // Null arguments give a record line with only the drive numbers, while the four bytes in the
    // next call are written out.
    EXPECT_EQ(qndiskio::driveCommand(fd, nullptr), 0);
    EXPECT_EQ(qndiskio::driveCommand(fd, features), 0);
    EXPECT_EQ(qndiskio::set32BitIo(fd, 1), 0);
    EXPECT_EQ(qndiskio::setMultipleCount(fd, 16), 0);
    EXPECT_EQ(qndiskio::setDma(fd, 1), 0);
    qndiskio::Geometry g;
    EXPECT_EQ(qndiskio::getGeometry(fd, &g), 0);
    EXPECT_EQ(qndiskio::rereadPartitions(fd), 0);
    EXPECT_EQ(qndiskio::close(fd), 0);
    // The whole record is compared, so an extra, missing or reordered call fails the test.
    EXPECT_EQ(qntest::readFile(record_),
              "open " + hda + " 3:0 0600\n"
              "HDIO_DRIVE_CMD 3:0\n"
              "HDIO_DRIVE_CMD 3:0 0xef 0 0xaa 0\n"
              "HDIO_SET_32BIT 3:0 1\n"
              "HDIO_SET_MULTCOUNT 3:0 16\n"
              "HDIO_SET_DMA 3:0 1\n"
              "HDIO_GETGEO 3:0\n"
              "BLKRRPART 3:0\n"
              "close 3:0\n");
}

TEST_F(DiskRecord, MissingDrivesOtherNodesAndSilentDrives) {
    struct Case {
        std::string path;
        bool opens;
    } cases[] = {
        {node("hdb", 3, 64), false},               // no such drive
        {node("chr", 3, 0, S_IFCHR), false},       // right numbers, not a block device
        {dir_ / "nowhere", false},                 // no node at all
        {node("hdd", 22, 64), true},               // opens, answers no command
    };
    for (const Case &c : cases) {
        // Cleared so that an errno left by the previous case cannot satisfy the check.
        errno = 0;
        int fd = qndiskio::open(c.path.c_str(), O_RDONLY);
        EXPECT_EQ(fd >= 0, c.opens) << c.path;
        if (fd < 0) {
            EXPECT_EQ(errno, ENXIO) << c.path;
            continue;
        }
        EXPECT_EQ(qndiskio::driveCommand(fd, nullptr), -1);
        EXPECT_EQ(errno, EIO);
        // Only drive commands depend on the drive answering, so this setting succeeds on the
        // silent drive.
        EXPECT_EQ(qndiskio::setDma(fd, 1), 0);
        qndiskio::close(fd);
    }
    std::string record = qntest::readFile(record_);
    EXPECT_NE(record.find("open " + cases[0].path + " failed\n"), std::string::npos) << record;
    EXPECT_NE(record.find("HDIO_DRIVE_CMD 22:64\nHDIO_SET_DMA 22:64 1\nclose 22:64\n"),
              std::string::npos)
        << record;
    // A descriptor the layer did not open is not a simulated drive.
    EXPECT_EQ(qndiskio::setDma(0, 1), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace

namespace {

// Image files standing for disks: no node, no root.
class DiskImage : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = dir_ / "disk.img";
        // Three cylinders of 16 heads and 63 sectors plus 100 bytes, so that counting cylinders
        // has a remainder to drop.
        qntest::writeFile(image_, std::string(16 * 63 * 512 * 3 + 100, '\0'));
    }
    void TearDown() override { unsetenv("QN_DISKIO_MAP"); }
    void map(const std::string &value) { setenv("QN_DISKIO_MAP", value.c_str(), 1); }
    qntest::TempDir dir_;
    std::string image_;
};

TEST_F(DiskImage, AMappedNameOpensItsImageWithTheStatedOrACountedGeometry) {
    struct Case {
        std::string map;
        unsigned heads, sectors, cylinders;
    } cases[] = {
        {"hdb=" + image_ + "@16/63/80", 16, 63, 80},
        {"hdb=" + image_ + "@16/63", 16, 63, 3},  // cylinders counted from the size
        {"hdb=" + image_, 255, 63, 0},            // too small for one such cylinder
        {"hdb=" + image_ + "@0/0", 0, 0, 0},      // stated as none: the library copes
        {"hdb=" + image_ + "@300/63", 255, 63, 0},  // out of range: the default
    };
    for (const Case &c : cases) {
        map(c.map);
        EXPECT_TRUE(qndiskio::mappedImage("hdb")) << c.map;
        unsigned major, minor;
        EXPECT_FALSE(qndiskio::mappedDevice("hdb", &major, &minor)) << c.map;
        // The directory does not exist, so success shows that the end of the path alone picks the
        // image.
        int fd = qndiskio::open("/tmp/no-such-dir/hdb", O_RDWR);
        ASSERT_GE(fd, 0) << c.map;
        qndiskio::Geometry g;
        ASSERT_EQ(qndiskio::getGeometry(fd, &g), 0) << c.map;
        EXPECT_EQ(g.heads, c.heads) << c.map;
        EXPECT_EQ(g.sectors, c.sectors) << c.map;
        EXPECT_EQ(g.cylinders, c.cylinders) << c.map;
        EXPECT_EQ(qndiskio::rereadPartitions(fd), 0) << c.map;
        EXPECT_EQ(qndiskio::close(fd), 0);
    }
    // Only the whole last path component names the disk.
    map("hdb=" + image_);
    EXPECT_FALSE(qndiskio::mappedImage("hd"));
    errno = 0;
    // "xhdb" ends in the name but has no slash before it, so the call goes to the real open, which
    // finds no such file.
    EXPECT_EQ(qndiskio::open((dir_ / "xhdb").c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(DiskImage, WholeTransfersAtAnOffsetAndShortOnesFail) {
    map("sda=" + image_);
    int fd = qndiskio::open("sda", O_RDWR);
    ASSERT_GE(fd, 0);
    const char text[] = "sector one";
    // The size is 11 with the terminating null, which lets the text read back be compared as a
    // string.
    EXPECT_EQ(qndiskio::writeAt(fd, 512, text, sizeof text), 0);
    char back[sizeof text] = {};
    EXPECT_EQ(qndiskio::readAt(fd, 512, back, sizeof back), 0);
    EXPECT_STREQ(back, text);
    EXPECT_EQ(qndiskio::flush(fd), 0);
    char sector[512];
    unsigned long long size = 16 * 63 * 512 * 3 + 100;
    errno = 0;
    // Only 50 bytes remain here: the first read returns them, the next returns 0, and the transfer
    // fails.
    EXPECT_EQ(qndiskio::readAt(fd, size - 50, sector, sizeof sector), -1);  // past the end
    EXPECT_EQ(errno, EIO);
    // Offset plus length would wrap past 64 bits, so this must be refused before any read.
    EXPECT_EQ(qndiskio::readAt(fd, ~0ULL - 10, sector, sizeof sector), -1);
    EXPECT_EQ(errno, EINVAL);
    qndiskio::close(fd);
    // Read without the disk layer, which shows that the bytes really landed at offset 512 of the
    // file.
    EXPECT_EQ(qntest::readFile(image_).substr(512, sizeof text - 1), "sector one");
}

}  // namespace
