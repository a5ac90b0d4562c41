// Shared set-up of kvoltline's page tests: a configuration file of the
// test's own and a stand-in apm program that records its arguments.
#ifndef QN_KVOLTLINE_TESTS_FIXTURE_H
#define QN_KVOLTLINE_TESTS_FIXTURE_H

#include "kdesk.h"

#include <KConfig>
#include <KConfigGroup>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

class KvoltlineTest : public testing::Test {
protected:
    enum class Apm { SetUid, Missing, Plain };

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        rc = dir.path() + "/kvoltlinerc";
        log = dir.path() + "/apm.log";
        standIn = dir.path() + "/apm";
        QFile f(standIn);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\necho \"$@\" >> '" + log + "'\n").toLocal8Bit());
        f.close();
        useApm(Apm::SetUid);
        start("");
    }

    void TearDown() override {
        kSetAppConfigFile(QString());
        qunsetenv("QN_APM_COMMAND");
    }

    // SetUid: usable by everybody; Plain: usable only by the superuser.
    void useApm(Apm kind) {
        if (kind == Apm::Missing) {
            qputenv("QN_APM_COMMAND", (dir.path() + "/no-apm-here").toLocal8Bit());
            return;
        }
        chmod(standIn.toLocal8Bit().constData(), kind == Apm::SetUid ? 04755 : 0755);
        qputenv("QN_APM_COMMAND", standIn.toLocal8Bit());
    }

    // A new configuration file with this text, as the application's.
    void start(const char *text) {
        QFile f(rc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        kSetAppConfigFile(rc, KConfig::SimpleConfig);
        kAppConfig()->reparseConfiguration();
    }

    // The entries of a group as the file holds them now.
    QMap<QString, QString> stored(const char *group) {
        KConfig c(rc, KConfig::SimpleConfig);
        return KConfigGroup(&c, group).entryMap();
    }

    QString recordedApm() {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

    // Keeps a picture of the widget beside the test results.
    static void screenshot(QWidget *w, const char *name) {
        const QString where = qEnvironmentVariable("KVOLTLINE_SCREENSHOTS");
        if (where.isEmpty())
            return;
        QDir().mkpath(where);
        w->adjustSize();
        w->show();
        EXPECT_TRUE(w->grab().save(where + "/" + name + ".png")) << name;
    }

    QTemporaryDir dir;
    QString rc, log, standIn;
};

#endif
