// Loading and saving real files: failures are reported, an old file is
// replaced only by a complete new one, links, modes and owners survive.
#include "ftpaccess.h"
#include "pipe_guard.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A fresh directory for one test, removed with its contents at the end of the scope. Tests declare
// it before a PipeGuard, so that the guard's thread has ended before the pipe's directory goes
// away.
class TempDir {
public:
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so the template must be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/ftpaccess-test.XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Binary mode keeps the bytes as they are, so comparisons also see carriage returns. A file that
// cannot be opened reads as empty.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::string &path, const std::string &text) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // text is in the file when the function returns.
    std::ofstream(path, std::ios::binary) << text;
}

// The expected content of a saved file comes from the model's own write(), so the save tests check
// how the file gets to disk and not the format of its lines.
std::string textOf(ftpaccess &m) {
    std::ostringstream out;
    m.write(out);
    return out.str();
}

const char *sample = "class local real *\nbanner /etc/banner\nupload /home/ftp /incoming yes ftp daemon 0600 dirs\n";

// Runs f in a child process as the unprivileged user "nobody" when this
// process is the superuser (who would pass every permission check), else
// as this user. Returns the child's exit status.
template <class F>
int asOrdinaryUser(F f) {
    pid_t pid = fork();
    if (pid == 0) {
        // The group is changed first, because after setuid the process would no longer be allowed
        // to change it. Status 99 marks a failed switch and 98 below a child that did not exit
        // normally, so neither is mistaken for the 0, 1 or 2 the tests return.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
        // _exit ends the child without running exit handlers or flushing stdio buffers copied from
        // the parent, and without returning into the test, whose TempDir would delete the
        // directory the parent still uses.
        _exit(f());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

TEST(AccessLoad, MissingOrUnreadableFileLeavesTheModel) {
    TempDir dir;
    ftpaccess m;
    // The model gets a value first, so that a failed load which cleared or half filled it would be
    // noticed.
    m.loadText("banner keep\n");
    EXPECT_FALSE(m.load((dir / "missing").c_str()));
    EXPECT_FALSE(m.load(dir.path().c_str()));  // a directory
    EXPECT_FALSE(m.load(nullptr));
    EXPECT_STREQ(m.banner, "keep");

    spit(dir / "ftpaccess", sample);
    // The constructor taking a path loads the file itself.
    ftpaccess loaded((dir / "ftpaccess").c_str());
    EXPECT_STREQ(loaded.banner, "/etc/banner");
}

TEST(AccessLoad, ALineBeyondTheBoundIsRefusedByItsNumber) {
    // A device or a wrong file may hold a line without end: reading stops
    // at the bound, names the line and leaves the model as it was.
    TempDir dir;
    const std::string bound(ftpaccess::maxLineLength, 'x');
    // The blank second line counts, so the long line is number 3. With "hostname " in front it is
    // 9 bytes over the bound.
    spit(dir / "long", "banner /b\n\nhostname " + bound + "\n");
    // One byte too long and without a line break: the bound must also hold for a last line that is
    // ended only by the end of the file.
    spit(dir / "longLast", "banner /b\n" + bound + "y");
    // Both long lines are exactly at the bound and must load. The second has 9 bytes of "hostname
    // ", the bound less 10 of x and 1 carriage return, which adds up to the bound.
    spit(dir / "atBound", "banner /b\n" + bound + "\nhostname " + bound.substr(10) + "\r\n");
    const struct {
        std::string file;
        const char *error;  // null: loaded
    } rows[] = {
        {dir / "long", "line 3 is longer than 1048576 bytes"},
        {dir / "longLast", "line 2 is longer than 1048576 bytes"},
        {dir / "atBound", nullptr},
    };
    for (const auto &r : rows) {
        ftpaccess m;
        m.loadText("banner kept\n");
        if (!r.error) {
            EXPECT_TRUE(m.load(r.file.c_str())) << r.file << ": " << m.errorString();
            EXPECT_STREQ(m.banner, "/b");
            // The line is as long as the bound; taking off the 9 bytes of "hostname " leaves this
            // size, in which the carriage return is counted.
            EXPECT_EQ(std::string(m.hostname.get()).size(), ftpaccess::maxLineLength - 9) << r.file;
            continue;
        }
        EXPECT_FALSE(m.load(r.file.c_str())) << r.file;
        EXPECT_EQ(m.errorString(), r.error) << r.file;
        // The first line of each refused file sets a banner of "/b". Finding "kept" shows that
        // lines read before the refusal did not reach the model either.
        EXPECT_STREQ(m.banner, "kept") << r.file;
    }
    // A file that cannot be opened gives no reason.
    ftpaccess m;
    EXPECT_FALSE(m.load((dir / "missing").c_str()));
    EXPECT_EQ(m.errorString(), "");
}

TEST(AccessLoad, WhatIsNotARegularFileIsRefusedAtOnce) {
    // A named pipe without a writer (directly and through links), devices
    // and a directory: nothing waits, nothing is loaded, and the reason
    // names the file as it was given, its control characters escaped.
    TempDir dir;
    // Opening a pipe for reading normally blocks until a writer comes. The guard plays that writer
    // after its bound, so a load that blocks ends in a failed check and not in a hanging test.
    PipeGuard pipe(dir / "pipe", O_WRONLY);
    ASSERT_TRUE(pipe.made());
    ASSERT_EQ(symlink("pipe", (dir / "to-pipe").c_str()), 0);
    // The name holds a real line break, while the expected message shows a backslash and an "n",
    // which keeps the message on one line.
    ASSERT_EQ(symlink("pipe", (dir / "to\npipe").c_str()), 0);
    // The two devices fail differently if they are read: /dev/null looks like an empty file and
    // /dev/zero has no end. Checking the file's type covers both.
    const struct {
        std::string file, shown;
    } rows[] = {
        {dir / "pipe", dir / "pipe"},
        {dir / "to-pipe", dir / "to-pipe"},
        {dir / "to\npipe", dir / "to\\npipe"},
        {"/dev/null", "/dev/null"},
        {"/dev/zero", "/dev/zero"},
        {dir.path(), dir.path()},
    };
    for (const auto &r : rows) {
        ftpaccess m;
        m.loadText("banner kept\n");
        EXPECT_FALSE(m.load(r.file.c_str())) << r.file;
        EXPECT_EQ(m.errorString(), "\"" + r.shown + "\" is not a regular file") << r.file;
        EXPECT_STREQ(m.banner, "kept") << r.file;
    }
    // Release before asking: it joins the guard's thread, so the answer of waited() is final.
    pipe.release();
    EXPECT_FALSE(pipe.waited()) << "a load waited for a writer";
}

TEST(AccessSave, WhatIsNotARegularFileIsRefusedAtOnce) {
    // A named pipe without a reader (directly and through a link) and a
    // device: nothing waits, nothing is written, the pipe and the link stay
    // what they were.
    TempDir dir;
    // Here the guard would play the reader, as opening a pipe for writing normally blocks until
    // there is one.
    PipeGuard pipe(dir / "pipe", O_RDONLY);
    ASSERT_TRUE(pipe.made());
    ASSERT_EQ(symlink("pipe", (dir / "to-pipe").c_str()), 0);
    // The message of a save names the file at the end of the link, unlike that of a load, which
    // names the path it was given. Hence the separate target column.
    const struct {
        std::string file, target;
    } rows[] = {
        {dir / "pipe", dir / "pipe"},
        {dir / "to-pipe", dir / "pipe"},
        {"/dev/null", "/dev/null"},
    };
    for (const auto &r : rows) {
        ftpaccess m;
        m.loadText(sample);
        EXPECT_FALSE(m.save(r.file.c_str())) << r.file;
        EXPECT_EQ(m.errorString(), "Cannot write \"" + r.target + "\": not a regular file") << r.file;
    }
    pipe.release();
    EXPECT_FALSE(pipe.waited()) << "a save waited for a reader";
    struct stat st;
    // lstat looks at the entry itself. With stat, a link replaced by a pipe or file could not be
    // told from the link that was there.
    ASSERT_EQ(lstat((dir / "pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat((dir / "to-pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Nothing was left beside them.
    EXPECT_EQ(system(("test $(ls -A '" + dir.path() + "' | wc -l) -eq 2").c_str()), 0);
}

TEST(AccessSave, NewFileGetsTheTextAndModeLessUmask) {
    TempDir dir;
    ftpaccess m;
    m.loadText(sample);
    // The umask belongs to the whole process, so it is changed only around the save and put back
    // before the first check that could leave the test.
    mode_t old = umask(027);
    bool ok = m.save((dir / "ftpaccess").c_str());
    umask(old);
    ASSERT_TRUE(ok) << m.errorString();
    EXPECT_EQ(slurp(dir / "ftpaccess"), textOf(m));
    struct stat st;
    ASSERT_EQ(stat((dir / "ftpaccess").c_str(), &st), 0);
    // A new file starts from 0666, and the umask 027 takes away group write and the rights of
    // others: 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Nothing is left beside it.
    EXPECT_EQ(system(("test $(ls -A '" + dir.path() + "' | wc -l) -eq 1").c_str()), 0);
}

TEST(AccessSave, ReplacesOldFileKeepingItsMode) {
    TempDir dir;
    std::string file = dir / "ftpaccess";
    // The old text is longer than the new one, so a save that overwrote the start without cutting
    // off the rest would leave a visible tail.
    spit(file, "old text that is much longer than what will be written over it, surely longer\n");
    // An uncommon mode, so that a replacement made with default rights would not match it by
    // chance.
    chmod(file.c_str(), 0604);
    ftpaccess m;
    m.loadText("private yes\n");
    ASSERT_TRUE(m.save(file.c_str())) << m.errorString();
    EXPECT_EQ(slurp(file), textOf(m));
    struct stat st;
    stat(file.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST(AccessSave, ThroughSymbolicLinksKeepsTheLinks) {
    TempDir dir;
    mkdir((dir / "etc").c_str(), 0755);
    spit(dir / "etc/ftpaccess.real", "banner old\n");
    // The target is relative to the link's own directory. Save must look for it in etc, neither in
    // the process's working directory nor beside the first link, which leads here by an absolute
    // path.
    ASSERT_EQ(symlink("ftpaccess.real", (dir / "etc/middle").c_str()), 0);  // relative
    ASSERT_EQ(symlink((dir / "etc/middle").c_str(), (dir / "ftpaccess").c_str()), 0);
    ftpaccess m;
    ASSERT_TRUE(m.load((dir / "ftpaccess").c_str()));
    m.banner = "new";
    ASSERT_TRUE(m.save((dir / "ftpaccess").c_str())) << m.errorString();
    struct stat st;
    ASSERT_EQ(lstat((dir / "ftpaccess").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat((dir / "etc/middle").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(slurp(dir / "etc/ftpaccess.real"), textOf(m));

    // A dangling link gets its target created.
    ASSERT_EQ(symlink("made-by-save", (dir / "dangling").c_str()), 0);
    ASSERT_TRUE(m.save((dir / "dangling").c_str())) << m.errorString();
    EXPECT_EQ(slurp(dir / "made-by-save"), textOf(m));

    // A link to itself can never be resolved. Save has to give up with a message about the link
    // instead of following it forever.
    ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
    EXPECT_FALSE(m.save((dir / "loop").c_str()));
    EXPECT_NE(m.errorString().find("link"), std::string::npos);
}

TEST(AccessSave, HardLinkedFileIsWrittenInPlace) {
    TempDir dir;
    spit(dir / "a", "banner old\n");
    // Both names belong to one file. Putting a new file in place of "a" would leave "b" with the
    // old text, so reading "b" afterwards shows that the content was written into the shared file.
    ASSERT_EQ(link((dir / "a").c_str(), (dir / "b").c_str()), 0);
    ftpaccess m;
    m.loadText("banner new\n");
    ASSERT_TRUE(m.save((dir / "a").c_str())) << m.errorString();
    EXPECT_EQ(slurp(dir / "b"), textOf(m));
}

TEST(AccessSave, LineBreakInAValueRefusesTheSave) {
    TempDir dir;
    std::string file = dir / "ftpaccess";
    spit(file, "banner old\n");
    ftpaccess m;
    m.loadText(sample);
    // Written out as it stands, this value would become two lines, the second defining a class the
    // model does not have. The save must refuse it, name the field and leave the old file alone.
    m.findClass("local")->setAddresses("*\nclass evil anonymous *");
    EXPECT_FALSE(m.save(file.c_str()));
    EXPECT_NE(m.errorString().find("addresses"), std::string::npos) << m.errorString();
    EXPECT_EQ(slurp(file), "banner old\n");
}

TEST(AccessSave, ImpossiblePlacesFail) {
    TempDir dir;
    ftpaccess m;
    EXPECT_FALSE(m.save((dir / "no/such/dir/ftpaccess").c_str()));
    // The text is part of the system's own message for a missing path, so the cause has to survive
    // into errorString().
    EXPECT_NE(m.errorString().find("No such file"), std::string::npos) << m.errorString();
    EXPECT_FALSE(m.save(dir.path().c_str()));
    EXPECT_FALSE(m.save(""));
    EXPECT_FALSE(m.save(nullptr));
}

TEST(AccessSave, UnwritableDirectoryWritesInPlace) {
    TempDir dir;
    // mkdtemp makes the directory with mode 0700. The child running as another user needs to pass
    // through it to reach the file.
    chmod(dir.path().c_str(), 0755);
    std::string sub = dir / "locked";
    mkdir(sub.c_str(), 0755);
    std::string file = sub + "/ftpaccess";
    spit(file, "banner old and long enough to need truncating afterwards\n");
    // The file is writable by everyone but its directory by nobody. No new file can be put beside
    // it, which leaves writing into the old one as the only way.
    chmod(file.c_str(), 0666);
    chmod(sub.c_str(), 0555);
    struct stat before;
    stat(file.c_str(), &before);
    int status = asOrdinaryUser([&] {
        ftpaccess m;
        m.loadText("private yes\n");
        // The status tells the cases apart: 1 when the save failed, 2 when it reported success but
        // the text is wrong.
        if (!m.save(file.c_str()))
            return 1;
        std::ostringstream expected;
        m.write(expected);
        return slurp(file) == expected.str() ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    struct stat after;
    stat(file.c_str(), &after);
    // The same inode before and after proves that the old file was written into and not replaced.
    EXPECT_EQ(before.st_ino, after.st_ino);

    // A new file cannot be made there at all.
    status = asOrdinaryUser([&] {
        ftpaccess m;
        // The result is turned round here: a save that succeeds is the failure, status 1.
        return m.save((sub + "/new").c_str()) ? 1 : 0;
    });
    EXPECT_EQ(status, 0);
    // The write permission is given back so that TempDir can delete the file inside.
    chmod(sub.c_str(), 0755);
}

TEST(AccessSave, KeepsTheOwnerOfTheOldFile) {
    if (getuid() != 0)
        GTEST_SKIP() << "needs the superuser to give the file another owner";
    TempDir dir;
    std::string file = dir / "ftpaccess";
    spit(file, "banner old\n");
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    chmod(file.c_str(), 0640);
    ftpaccess m;
    m.loadText("banner new\n");
    // A file newly made by the superuser would belong to the superuser, so a replacement has to be
    // given the old owner, group and mode explicitly.
    ASSERT_TRUE(m.save(file.c_str())) << m.errorString();
    struct stat st;
    stat(file.c_str(), &st);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(slurp(file), textOf(m));
}

} // namespace
