// The desktop's warning-sound player as KDE 1's KAudio offered it: ask
// whether sound can be played, play a file, wait until it has been played.
// Today a sound file is played by running a player program: aplay (ALSA)
// unless $KDESK_SOUND_PLAYER names another; it gets the file name as its
// one argument and its output is discarded. A sound may never end (a named
// pipe, a stalled device or network file): nothing but sync() waits for
// one, and a new sound, like the end of the object, stops the one before.
// A player never outlives the process, however that ends (SIGKILL too).
#ifndef QN_PLATFORM_KAUDIO_H
#define QN_PLATFORM_KAUDIO_H

#include <QObject>
#include <QString>
#include <sys/types.h>
#include <vector>

class KAudio : public QObject {
    Q_OBJECT
public:
    explicit KAudio(QObject *parent = nullptr);
    ~KAudio() override;

    // 0 when sounds can be played (the player program is there and may be
    // run), non-zero otherwise.
    int serverStatus() const;
    // Starts playing the file, stopping a sound still playing; false when
    // the player could not be started. It does not wait for the sound.
    bool play(const QString &file);
    // Waits until the sound started last has been played, however long
    // that takes.
    void sync();

    // The player program: $KDESK_SOUND_PLAYER, else "/usr/bin/aplay".
    static QString playerPath();

private:
    void stop();
    void reap();
    pid_t player = -1;
    std::vector<pid_t> unreaped;
};

#endif
