// Shared set-up of kfolio's tests: a PATH of the test's own holding the
// stand-in under the players' names and a mixer's, its log, a configuration
// file, and stand-ins for the message box and the help browser. Windows are
// made with their timers stopped: the tests call the timers' slots
// themselves, so no count depends on the clock.
#ifndef QN_KFOLIO_TESTS_FIXTURE_H
#define QN_KFOLIO_TESTS_FIXTURE_H

#include "children.h"
#include "kfoliowin.h"
#include "preferences.h"

#include "kapplication.h"
#include "kdesk.h"
#include "kdeskhelp.h"
#include "kmsgbox.h"
#include "testsupport.h"

#include <KConfig>
#include <KConfigGroup>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

class KfolioTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        installReaper();
        kInitApplication(QStringLiteral("kfolio"));
    }

    void SetUp() override {
        const char *standIn = getenv("KFOLIO_STANDIN");
        ASSERT_NE(standIn, nullptr) << "KFOLIO_STANDIN names the stand-in player";
        bin = dir / "bin";
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        for (const char *name : {"sonvex", "tunelo", "loopkeel", "qnmixer"})
            ASSERT_EQ(symlink(standIn, (bin + "/" + name).c_str()), 0);
        log = dir / "log";
        savedPath = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", bin.c_str(), 1);
        setenv("KFOLIO_STANDIN_LOG", log.c_str(), 1);
        for (const char *v : {"KFOLIO_STANDIN_STUCK", "KFOLIO_STANDIN_STATUS", "KFOLIO_STANDIN_TITLE",
                              "QN_MEDIATOOL_FAIL"})
            unsetenv(v);
        rc = dir / "kfoliorc";
        useConfig("");
        kSetMessageBoxHandler([this](const KMessage &m) {
            boxes.push_back(m);
            return 1;
        });
        kSetHelpInvoker([this](const QString &anchor, const QString &app) {
            helpAsked.push_back({anchor, app});
        });
    }

    void TearDown() override {
        while (!windowList.isEmpty())
            delete windowList.first();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Stand-ins told to ignore quit are ended here.
        for (const std::string &line : logLines())
            if (line.find(" start ") != std::string::npos && !hasLine(pidOf(line) + " exit"))
                kill(std::stoi(pidOf(line)), SIGKILL);
        kSetMessageBoxHandler(nullptr);
        kSetHelpInvoker(nullptr);
        kSetOpenFileChooser(nullptr);
        kSetAppConfigFile(QString());
        setenv("PATH", savedPath.c_str(), 1);
    }

    // A configuration file with this text, as the application's.
    void useConfig(const char *text) {
        qntest::writeFile(rc, text);
        kSetAppConfigFile(QString::fromStdString(rc), KConfig::SimpleConfig);
        kAppConfig()->reparseConfiguration();
    }

    // A window as the program makes it, its timers stopped.
    KFolioWin *newWindow(const char *name = " ") {
        auto *w = new KFolioWin(name);
        quiet(w);
        return w;
    }

    static void quiet(KFolioWin *w) {
        for (QTimer *t : w->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
            t->stop();
    }

    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        if (!qntest::fileExists(log))
            return lines;
        std::istringstream in(qntest::readFile(log));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    static std::string pidOf(const std::string &line) { return line.substr(0, line.find(' ')); }

    // The log holds this line (its pid aside when the text has none).
    bool hasLine(const std::string &text) const {
        for (const std::string &line : logLines())
            if (line == text || line.substr(line.find(' ') + 1) == text)
                return true;
        return false;
    }

    // The pid of the stand-in that logged this start.
    std::string starter(const std::string &start) const {
        for (const std::string &line : logLines())
            if (line.substr(line.find(' ') + 1) == "start " + start)
                return pidOf(line);
        return "";
    }

    // Waits, handling events, until the condition holds; the wait is
    // generous for a loaded machine and only bounds a failing test.
    static bool waitFor(const std::function<bool()> &condition, int seconds = 60) {
        for (int i = 0; i < seconds * 50; i++) {
            if (condition())
                return true;
            QTest::qWait(20);
        }
        return condition();
    }

    bool waitForLine(const std::string &text) {
        return waitFor([&] { return hasLine(text); });
    }

    std::string logText() const {
        std::string all;
        for (const std::string &l : logLines())
            all += "  " + l + "\n";
        return all;
    }

    static std::string id(KFolioWin *w) { return std::to_string(w->connectionId()); }

    // Keeps a picture of the widget beside the test results.
    static void screenshot(QWidget *w, const char *name) {
        const QString where = qEnvironmentVariable("KFOLIO_SCREENSHOTS");
        if (where.isEmpty())
            return;
        QDir().mkpath(where);
        w->show();
        EXPECT_TRUE(w->grab().save(where + "/" + name + ".png")) << name;
    }

    qntest::TempDir dir;
    std::string bin, log, rc, savedPath;
    std::vector<KMessage> boxes;
    std::vector<std::pair<QString, QString>> helpAsked;
};

#endif
