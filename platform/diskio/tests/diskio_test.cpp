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

class DiskRecord : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qntest::isRoot())
            GTEST_SKIP() << "needs root for device nodes in a private mount namespace";
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "no mount namespace here";
        nodes_ = dir_ / "nodes";
        ASSERT_EQ(mkdir(nodes_.c_str(), 0755), 0);
        ASSERT_EQ(mount("diskio-test", nodes_.c_str(), "tmpfs", 0, "mode=0755"), 0);
        mounted_ = true;
        record_ = dir_ / "record";
        setenv("QN_DISKIO_RECORD", record_.c_str(), 1);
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
    EXPECT_EQ(qndiskio::driveCommand(fd, nullptr), 0);
    EXPECT_EQ(qndiskio::driveCommand(fd, features), 0);
    EXPECT_EQ(qndiskio::set32BitIo(fd, 1), 0);
    EXPECT_EQ(qndiskio::setMultipleCount(fd, 16), 0);
    EXPECT_EQ(qndiskio::setDma(fd, 1), 0);
    qndiskio::Geometry g;
    EXPECT_EQ(qndiskio::getGeometry(fd, &g), 0);
    EXPECT_EQ(qndiskio::rereadPartitions(fd), 0);
    EXPECT_EQ(qndiskio::close(fd), 0);
    EXPECT_EQ(qntest::readFile(record_),
              "open " + hda + " 3:0\n"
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
        errno = 0;
        int fd = qndiskio::open(c.path.c_str(), O_RDONLY);
        EXPECT_EQ(fd >= 0, c.opens) << c.path;
        if (fd < 0) {
            EXPECT_EQ(errno, ENXIO) << c.path;
            continue;
        }
        EXPECT_EQ(qndiskio::driveCommand(fd, nullptr), -1);
        EXPECT_EQ(errno, EIO);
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
