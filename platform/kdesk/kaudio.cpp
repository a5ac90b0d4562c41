// The warning-sound player over an outside player program.
#include "kaudio.h"

#include <QProcess>
#include <unistd.h>

KAudio::KAudio(QObject *parent) : QObject(parent) {}

KAudio::~KAudio() { sync(); }

QString KAudio::playerPath() {
    const QString p = qEnvironmentVariable("KDESK_SOUND_PLAYER");
    return p.isEmpty() ? QStringLiteral("/usr/bin/aplay") : p;
}

int KAudio::serverStatus() const { return ::access(playerPath().toLocal8Bit().constData(), X_OK) == 0 ? 0 : 1; }

bool KAudio::play(const QString &file) {
    sync();
    delete player;
    player = new QProcess(this);
    player->setStandardOutputFile(QProcess::nullDevice());
    player->setStandardErrorFile(QProcess::nullDevice());
    player->setStandardInputFile(QProcess::nullDevice());
    // The file is one argument, never a command line.
    player->start(playerPath(), {file});
    return player->waitForStarted();
}

void KAudio::sync() {
    if (player && player->state() != QProcess::NotRunning)
        player->waitForFinished(-1);
}
