// The player window's side of the media connection: construction and
// destruction, the transport keys with their auto-repeat, the poll of the
// slave's state, the slave players and the mixer.
#include "children.h"
#include "kfoliowin.h"
#include "preferences.h"

#include "kdesk.h"
#include "kdeskhelp.h"
#include "kmsgbox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

// Runs a player window against a slave through the chunks of a media connection. Button presses
// raise counters or set values in the KEYS chunk, and a timer polls the STAT chunk and touches the
// widgets only where a value differs from the last one seen. Player programs get the connection's
// id on their command line and are asked to quit through the same KEYS chunk, so the connection
// must outlive them. The list holds the constructed windows; closing the last one ends the
// program.
QList<KFolioWin *> windowList;

namespace {

// Shared by all windows, so that MdConnectInit runs once, for the first of them.
bool mediaInitDone = false;

// A full second, even when a signal (an ended child) interrupts the sleep.
void sleepOneSecond() {
    // nanosleep leaves the unslept rest in its second argument: interrupted after 0.3 s, the next
    // round sleeps the remaining 0.7 s. SA_RESTART on the handler does not resume this call, hence
    // the loop.
    timespec left = {1, 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The slave's title as the status bar shows it: on one line, each line
// break or other control character a blank, so that it cannot make the
// status bar, and the window, taller.
QString oneLine(QString text) {
    // Characters are replaced one for one, so "A\r\nB" becomes "A", two blanks and "B".
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return text;
}

bool endsWithNoCase(const QByteArray &name, const char *tail) {
    return name.toLower().endsWith(QByteArray(tail).toLower());
}

} // namespace

// Does not return, which is why callers use the pointer they tested without a further check. The
// destructor of a window still under construction does not run.
void mediaFatal(const char *message) {
    fputs(message, stderr);
    exit(-1);
}

KFolioWin::KFolioWin(const char *) : QMainWindow(nullptr) {
    // Top-level windows of the desktop wear the application's caption.
    setWindowTitle(QCoreApplication::applicationName());
    // Its menus and buttons show the letters their texts give.
    kKeepAccelerators(this);
    statusTimer = new QTimer(this);
    repeatTimer = new QTimer(this);
    buildWidgets();
    // Must precede the timers' start: their handlers read through the stat and keys pointers set
    // here.
    connectMedia();
    prefs = new Preferences(this);
    prefs->mixerCommand = kReadEntry(KConfigGroup(kAppConfig(), QString()), "MixerCommand", QStringLiteral("balvo"));
    prefs->mixerEdit->setText(prefs->mixerCommand);
    connect(statusTimer, &QTimer::timeout, this, &KFolioWin::SlaveStatusQuery);
    connect(repeatTimer, &QTimer::timeout, this, &KFolioWin::TimerFunctions);
    statusTimer->start(50);
    // This period is the unit in which TimerFunctions counts its repeat delay.
    repeatTimer->start(100);
    windowList.append(this);
}

KFolioWin::~KFolioWin() {
    statusTimer->stop();
    windowList.removeAll(this);
    // Comes before MdDisconnect because the quit request and the wait for its answer both go
    // through the connection. It can hold up the destruction for about four seconds.
    if (!stopPlayer())
        fputs("Player does not quit!!!\n", stderr);
    MdDisconnect(&connection);
    PlaylistDelete(playlist);
}

int KFolioWin::connectionId() const { return connection.shm_talkid; }

void KFolioWin::connectMedia() {
    if (!mediaInitDone) {
        MdConnectInit();
        mediaInitDone = true;
    }
    MdConnectNew(&connection);
    if (!connection.shm_adr)
        mediaFatal("Failed creating media connection.\n");
    playlist = PlaylistNew();
    if (!playlist) {
        fputs("Warning: Playlist not available. Please debug.\n", stdout);
        fflush(stdout);
    }
    // The first chunk missing ends the program.
    static const struct {
        const char *name;
        char *KFolioWin::*chunk;
        const char *missing;
    } chunks[] = {
        {"KEYS", &KFolioWin::keys, "No KEYS chunk.\n"},
        {"STAT", &KFolioWin::stat, "No STAT chunk.\n"},
        {"FNAM", &KFolioWin::fnam, "No FNAM chunk.\n"},
        {"IHDR", &KFolioWin::ihdr, "No IHDR chunk.\n"},
    };
    // The pointers found here are kept for the window's life; the other methods add MD_ offsets to
    // them without testing for null.
    for (const auto &c : chunks) {
        this->*c.chunk = FindChunkData(connection.shm_adr, c.name);
        if (!(this->*c.chunk))
            mediaFatal(c.missing);
    }
}

// --- Transport ---------------------------------------------------------------

void KFolioWin::playClicked() {
    // The pause flag is looked at first: when set, it is cleared and the counter raised to resume.
    // While playing, only the flag is set, without a count; otherwise the counter alone asks for a
    // start.
    if (MdGet8(keys + MD_KEYS_PAUSE)) {
        MdSet8(keys + MD_KEYS_PAUSE, 0);
        EventCounterRaise(keys + MD_KEYS_PLAYPAUSE, 1);
    } else if (MdGet32(stat + MD_STAT_STATUS) & MD_STATUS_PLAYING) {
        MdSet8(keys + MD_KEYS_PAUSE, 1);
    } else {
        EventCounterRaise(keys + MD_KEYS_PLAYPAUSE, 1);
    }
}

void KFolioWin::stopClicked() { EventCounterRaise(keys + MD_KEYS_STOP, 1); }

void KFolioWin::prevClicked() { pressKey(MD_KEYS_PREV, 4); }

void KFolioWin::prevReleased() { repeatKey = 0; }

void KFolioWin::nextClicked() { pressKey(MD_KEYS_NEXT, 3); }

void KFolioWin::nextReleased() { repeatKey = 0; }

void KFolioWin::fwdClicked() { pressKey(MD_KEYS_FORWARD, 1); }

void KFolioWin::fwdReleased() { repeatKey = 0; }

void KFolioWin::bwdClicked() { pressKey(MD_KEYS_BACKWARD, 2); }

void KFolioWin::bwdReleased() { repeatKey = 0; }

// Acts at once on the press, then leaves the key for TimerFunctions to repeat until a release sets
// repeatKey to 0. The key number must match the place of the same counter in counterOf there.
void KFolioWin::pressKey(size_t counter, int32_t key) {
    EventCounterRaise(keys + counter, 1);
    repeatKey = key;
}

void KFolioWin::PosChanged(int value) {
    // A change made by SlaveStatusQuery arrives disarmed and only arms.
    if (!sliderArmed) {
        sliderArmed = true;
        return;
    }
    // The position is written before the counter is raised, so whoever sees the request finds the
    // new value already there.
    MdSet32(keys + MD_KEYS_POSITION, uint32_t(value));
    EventCounterRaise(keys + MD_KEYS_POSREQ, 1);
}

// Auto-repeat of the held key. With repeatDelay at -1, the first tick sets it to 4, the next four
// count it down to 0, and the sixth raises the counter: the first repeat comes 0.5 to 0.6 s after
// the press, later ones every 100 ms.
void KFolioWin::TimerFunctions() {
    if (repeatKey == 0) {
        repeatDelay = -1;
        return;
    }
    if (repeatDelay < 0) {
        repeatDelay = 4;
        repeatDivider = 1;
        return;
    }
    if (repeatDelay > 0) {
        repeatDelay--;
        return;
    }
    // Divides the repeat rate. Reloaded with 1 it lets every tick through; reloaded with 3 it
    // would pass every third.
    if (--repeatDivider > 0)
        return;
    repeatDivider = 1;
    // Indexed by the key numbers given to pressKey; entry 0 is a filler, since 0 means that no key
    // is held.
    static const size_t counterOf[] = {0, MD_KEYS_FORWARD, MD_KEYS_BACKWARD, MD_KEYS_NEXT, MD_KEYS_PREV};
    if (repeatKey >= 1 && repeatKey <= 4)
        EventCounterRaise(keys + counterOf[repeatKey], 1);
}

void KFolioWin::endSelMediapos() {}

void KFolioWin::ejectClicked() {}

void KFolioWin::trackSelected(int) {}

void KFolioWin::hideMenu() {}

// --- The slave's state --------------------------------------------------------

void KFolioWin::SlaveStatusQuery() {
    static QString exited, init, busy, playing, paused, ready, undefined;
    // The texts are translated once, at the first poll, and shared by all windows. The string
    // tested is the last one filled.
    if (undefined.isEmpty()) {
        exited = kTranslate("Exited");
        init = kTranslate("Init");
        busy = kTranslate("Busy");
        playing = kTranslate("Playing");
        paused = kTranslate("Paused");
        ready = kTranslate("Ready");
        undefined = kTranslate("Undefined");
    }

    const uint32_t status = MdGet32(stat + MD_STAT_STATUS);
    if (status != lastStatus) {
        // The first bit set in this order names the state.
        const struct {
            uint32_t bit;
            const QString *text;
            const QPixmap *image;
        } states[] = {
            {MD_STATUS_EXITED, &exited, &playPauseImage}, {MD_STATUS_INIT, &init, &playPauseImage},
            {MD_STATUS_BUSY, &busy, &playPauseImage},     {MD_STATUS_PLAYING, &playing, &playingImage},
            {MD_STATUS_READY, &ready, &playPauseImage},   {MD_STATUS_PAUSED, &paused, &pausedImage},
        };
        // Stays when no listed bit is set; the button then keeps its previous icon. With both
        // PLAYING and PAUSED set, "Playing" wins, as it stands earlier in the table.
        const QString *text = &undefined;
        for (const auto &s : states)
            if (status & s.bit) {
                text = s.text;
                playButton->setIcon(QIcon(*s.image));
                break;
            }
        statusItems[0]->setText(*text);
        playButton->show();
        lastStatus = status;
    }

    const uint32_t position = MdGet32(stat + MD_STAT_POSITION);
    const uint32_t length = MdGet32(stat + MD_STAT_LENGTH);
    if (position != lastPosition || length != lastLength) {
        // None of these changes is the user's: none may reach PosChanged as
        // a request, and the user's next move must (a value that did not
        // change would bring no signal to arm the slider again).
        sliderArmed = false;
        {
            const QSignalBlocker quiet(posSlider);
            // The range goes first because the slider clamps its value to it: with an old maximum
            // of 180, a position of 200 set beforehand would stick at 180. The limit of INT_MAX
            // keeps large unsigned values from turning negative.
            posSlider->setRange(0, int(std::min<uint32_t>(length, INT_MAX)));
            posSlider->setValue(int(std::min<uint32_t>(position, INT_MAX)));
        }
        sliderArmed = true;
        posSlider->setSingleStep(1);
        posSlider->setPageStep(60);
        char shown[32];
        // Seconds as minutes and seconds: 125 gives "  2:05". Even the largest 32-bit value,
        // 71582788:15, fits the buffer.
        snprintf(shown, sizeof shown, "%3u:%02u", position / 60, position % 60);
        statusItems[1]->setText(QString::fromLatin1(shown));
        lastPosition = position;
        lastLength = length;
    }

    if (status != 0) {
        char title[MD_STAT_TITLE_SIZE];
        MdTextGet(stat + MD_STAT_TITLE, MD_STAT_TITLE_SIZE, title, sizeof title);
        // The raw bytes are compared, so decoding and blanking happen only for a new title. While
        // the status is 0, the old title stays on show.
        if (lastTitle != title) {
            lastTitle = QByteArray(title).left(255);
            statusItems[2]->setText(oneLine(QString::fromLocal8Bit(lastTitle)));
        }
    }

    const uint32_t capabilities = MdGet32(stat + MD_STAT_CAPS);
    if (capabilities != lastCapabilities) {
        lastCapabilities = capabilities;
        const struct {
            QPushButton *button;
            uint32_t bit;
        } buttons[] = {
            {playButton, MD_CAN_PLAYPAUSE}, {stopButton, MD_CAN_STOP}, {ejectButton, MD_CAN_EJECT},
            {prevButton, MD_CAN_PREV},      {nextButton, MD_CAN_NEXT}, {fwdButton, MD_CAN_FORWARD},
            {bwdButton, MD_CAN_BACKWARD},
        };
        for (const auto &b : buttons)
            b.button->setEnabled(capabilities & b.bit);
    }
}

// --- Slave players and the mixer ------------------------------------------------

Player playerFor(const QByteArray &name) {
    // A bare ".mid" has no name before its extension and is refused here; "a.mid" is the shortest
    // MIDI name that passes.
    if (name.size() <= 4)
        return Player::None;
    if (endsWithNoCase(name, ".mid"))
        return Player::Tunelo;
    // Without a slash lastIndexOf gives -1 and the whole name is the base. "/music/mod.intro" is
    // thus a module by its prefix, while "mod.song.mid" has already gone to Tunelo. Names matching
    // no rule fall through to Sonvex.
    const QByteArray base = name.mid(name.lastIndexOf('/') + 1).toLower();
    if (endsWithNoCase(name, ".mod") || (name.size() >= 7 && endsWithNoCase(name, ".mod.gz")) ||
        base.startsWith("mod."))
        return Player::Loopkeel;
    return Player::Sonvex;
}

void KFolioWin::launchPlayer(const QByteArray &name) {
    // The running player is stopped before the name is judged, so even a name refused below ends
    // the current playback.
    if (playerRunning) {
        if (!stopPlayer())
            fputs("Player does not quit!!!\n", stderr);
        else
            playerRunning = false;
    }
    const Player player = playerFor(name);
    if (player == Player::None) {
        kMessage(this, kTranslate("Kfolio"), kTranslate("Unknown media type"), KMsgInformation, kTranslate("OK"));
        return;
    }
    // Tells the new player which connection to join. The number is written as signed: 0xFFFFFFFF
    // becomes "-1".
    const QByteArray id = QByteArray::number(int32_t(MdGet32(ihdr + MD_IHDR_ID)));
    QList<QByteArray> argv;
    switch (player) {
    case Player::Tunelo:
        argv = {"tunelo", "-m", id};
        break;
    case Player::Loopkeel:
        argv = {"loopkeel", "-media", id};
        break;
    default:
        argv = {"sonvex", "-media", id, "-devnum", QByteArray::number(prefs->soundDevice)};
        break;
    }
    bool execFailed;
    const pid_t pid = startChild(argv, "Could not start sonvex!\n", &execFailed);
    if (pid < 0) {
        fputs("Could not fork!\n", stderr);
        playerRunning = false;
        return;
    }
    // A player that could not be started is not waited for at the next stop.
    playerRunning = !execFailed;
}

// Asks the player to quit and looks at the status up to five times, with a one-second sleep
// between looks, blocking the window meanwhile. On failure playerRunning stays true, so a later
// call asks again.
bool KFolioWin::stopPlayer() {
    if (!playerRunning)
        return true;
    EventCounterRaise(keys + MD_KEYS_QUIT, 1);
    for (int sleeps = 0;; sleeps++) {
        // The whole status word is compared, not one bit: EXITED together with another bit does
        // not count as gone.
        if (MdGet32(stat + MD_STAT_STATUS) == MD_STATUS_EXITED) {
            playerRunning = false;
            return true;
        }
        if (sleeps == 4)
            return false;
        sleepOneSecond();
    }
}

void KFolioWin::launchMixer() {
    const QByteArray command = prefs->mixerCommand.toLocal8Bit();
    if (command.isEmpty()) {
        kMessage(this, kTranslate("Error"), kTranslate("Please set mixer in preferences first."), KMsgExclamation,
                 kTranslate("OK"));
        return;
    }
    bool execFailed;
    // The command is a single argv element, so a setting with blanks is looked up as one program
    // name and not split into arguments. The pid is dropped: closing the window does not stop the
    // mixer.
    startChild({command}, "Error: Starting mixer failed.\n", &execFailed);
}

void KFolioWin::launchHelp() { kInvokeHelp(QString(), QString()); }

// --- Life cycle -------------------------------------------------------------------

void KFolioWin::quit() {
    // The last window's going ends the program.
    if (windowList.size() <= 1 && windowList.contains(this)) {
        quitAll();
        return;
    }
    // Deferred, because closeEvent calls this and still uses the window's event afterwards.
    deleteLater();
}

void KFolioWin::closeEvent(QCloseEvent *event) {
    quit();
    event->accept();
}

void KFolioWin::quitAll() {
    // Walks a copy, since each deleted window removes itself from windowList. This window is
    // spared because its own method is still running, and goes by deleteLater instead.
    for (KFolioWin *w : QList<KFolioWin *>(windowList))
        if (w != this)
            delete w;
    deleteLater();
    QCoreApplication::exit(0);
}
