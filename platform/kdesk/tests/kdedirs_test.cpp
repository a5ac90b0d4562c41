// The documentation directory looked up as a CGI program does: no
// application object, no display; the data directories come from the
// environment, as the help browser's would.
#include "kdedirs.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

class HtmlDir : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        for (const char *d : {"home", "sys1", "sys2", "sys2/doc/HTML"})
            ASSERT_TRUE(QDir().mkpath(root.path() + "/" + d));
        setenv("XDG_DATA_HOME", (root.path() + "/home").toLocal8Bit().constData(), 1);
        unsetenv("DISPLAY");
    }
    void dataDirs(const QString &dirs) { setenv("XDG_DATA_DIRS", dirs.toLocal8Bit().constData(), 1); }

    QTemporaryDir root;
};

TEST_F(HtmlDir, FirstDataDirectoryThatHoldsIt) {
    dataDirs(root.path() + "/sys1:" + root.path() + "/sys2");
    EXPECT_EQ(kde_htmldir().toStdString(), (root.path() + "/sys2/doc/HTML").toStdString());
}

TEST_F(HtmlDir, UsersOwnComesFirst) {
    ASSERT_TRUE(QDir().mkpath(root.path() + "/home/doc/HTML"));
    dataDirs(root.path() + "/sys2");
    EXPECT_EQ(kde_htmldir().toStdString(), (root.path() + "/home/doc/HTML").toStdString());
}

TEST_F(HtmlDir, NoneFoundNamesTheSystemsOwn) {
    dataDirs(root.path() + "/sys1:" + root.path() + "/nowhere");
    EXPECT_EQ(kde_htmldir().toStdString(), (root.path() + "/nowhere/doc/HTML").toStdString());
}

}  // namespace
