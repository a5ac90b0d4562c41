// The desktop layer's application pieces: the local desktop directory, the
// beep seam, the sound player with a recording stand-in and with aplay, and
// docking where there is no X display.
#include "kapplication.h"
#include "kaudio.h"
#include "kdock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QThread>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct Env {
    const char *name;
    QByteArray old;
    bool had;
    Env(const char *n, const QByteArray &value) : name(n), old(qgetenv(n)), had(qEnvironmentVariableIsSet(n)) {
        if (value.isNull())
            qunsetenv(n);
        else
            qputenv(n, value);
    }
    ~Env() {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }
};

TEST(KApplication, LocalDesktopDirectory) {
    {
        Env kdehome("KDEHOME", "/somewhere/kde"), home("HOME", "/home/someone");
        EXPECT_EQ(KApplication::localkdedir(), "/somewhere/kde");
    }
    {
        Env kdehome("KDEHOME", QByteArray()), home("HOME", "/home/someone");
        EXPECT_EQ(KApplication::localkdedir(), "/home/someone/.kde");
    }
    {
        Env kdehome("KDEHOME", ""), home("HOME", QByteArray());
        EXPECT_TRUE(KApplication::localkdedir().endsWith("/.kde"));
    }
}

TEST(KApplication, BeepGoesToTheHandler) {
    int beeps = 0;
    kSetBeepHandler([&] { beeps++; });
    KApplication::beep();
    KApplication::beep();
    kSetBeepHandler(nullptr);
    EXPECT_EQ(beeps, 2);
    KApplication::beep();  // the real bell: nothing to see offscreen
}

// A player of the test's own, in its directory: the shell script's body.
QString writePlayer(const QTemporaryDir &dir, const QString &body) {
    const QString player = dir.path() + "/player";
    QFile f(player);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("#!/bin/sh\n" + body).toLocal8Bit());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return player;
}

TEST(KAudio, PlaysThroughTheRecordingPlayer) {
    QTemporaryDir dir;
    const QString log = dir.path() + "/log";
    const QString player = writePlayer(dir, "sleep 0.2\necho \"$#:$1\" >> '" + log + "'\n");
    Env env("KDESK_SOUND_PLAYER", player.toLocal8Bit());
    KAudio audio;
    EXPECT_EQ(audio.serverStatus(), 0);
    ASSERT_TRUE(audio.play("/sounds/it's a; file.wav"));
    audio.sync();
    // Synced: the player has finished; the name came as one argument.
    QFile l(log);
    ASSERT_TRUE(l.open(QIODevice::ReadOnly));
    EXPECT_EQ(l.readAll(), "1:/sounds/it's a; file.wav\n");
}

// Whether the process runs: neither gone nor a zombie not yet reaped.
bool running(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const int paren = text.lastIndexOf(')');
    return paren >= 0 && text.mid(paren + 2, 1) != "Z";
}

// Whether it ends, waited for with a generous bound.
bool ends(pid_t pid) {
    QElapsedTimer t;
    t.start();
    while (running(pid) && t.elapsed() < 120000)
        QThread::msleep(10);
    return !running(pid);
}

TEST(KAudio, ASoundThatNeverEndsHoldsNothing) {
    // The player reads a named pipe that no one writes: it never ends.
    QTemporaryDir dir;
    const QString log = dir.path() + "/log";
    const QString player = writePlayer(dir, "echo $$ >> '" + log + "'\nexec cat \"$1\" > /dev/null\n");
    const QString pipe = dir.path() + "/pipe";
    ASSERT_EQ(mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    Env env("KDESK_SOUND_PLAYER", player.toLocal8Bit());
    auto players = [&] {
        QFile l(log);
        QList<pid_t> pids;
        if (l.open(QIODevice::ReadOnly))
            for (const QByteArray &line : l.readAll().split('\n'))
                if (!line.isEmpty())
                    pids << line.toInt();
        return pids;
    };
    auto started = [&](int n) {
        QElapsedTimer t;
        t.start();
        while (players().size() < n && t.elapsed() < 120000)
            QThread::msleep(10);
        return players().size() == n;
    };
    {
        KAudio audio;
        // Neither play waits for the sound; the second stops the first.
        ASSERT_TRUE(audio.play(pipe));
        ASSERT_TRUE(started(1));
        ASSERT_TRUE(audio.play(pipe));
        ASSERT_TRUE(started(2));
        EXPECT_TRUE(ends(players()[0]));
        EXPECT_TRUE(running(players()[1]));
    }
    // Its end stops the last one.
    EXPECT_TRUE(ends(players()[1]));
}

TEST(KAudio, NoPlayerNoSound) {
    Env env("KDESK_SOUND_PLAYER", "/no/such/player");
    KAudio audio;
    EXPECT_NE(audio.serverStatus(), 0);
    EXPECT_FALSE(audio.play("/sounds/x.wav"));
    audio.sync();
}

TEST(KAudio, Aplay) {
    Env env("KDESK_SOUND_PLAYER", QByteArray());
    EXPECT_EQ(KAudio::playerPath(), "/usr/bin/aplay");
    KAudio audio;
    if (audio.serverStatus() != 0)
        GTEST_SKIP() << "aplay (alsa-utils) is not installed";
    // A short silence; without a sound card aplay gives up, which the
    // player's user never looks at.
    QTemporaryDir dir;
    const QString wav = dir.path() + "/silence.wav";
    QFile f(wav);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const int samples = 800;
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    f.write("RIFF" + le32(36 + samples) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(8000) +
            le16(1) + le16(8) + "data" + le32(samples) + QByteArray(samples, '\x80'));
    f.close();
    EXPECT_TRUE(audio.play(wav));
    audio.sync();
}

TEST(KDock, NoTrayWithoutAnXDisplay) {
    QLabel label("x");
    EXPECT_FALSE(kSetDockWindow(&label));
}

} // namespace
