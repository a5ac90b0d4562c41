// kfolio, the desktop's media player front end. It plays nothing itself:
// for each file it starts a slave player (sonvex for audio, tunelo for MIDI,
// loopkeel for modules) and steers it through the media connection; the
// player window polls the slave's state and shows it.
#ifndef QN_DESKTOP_KFOLIOWIN_H
#define QN_DESKTOP_KFOLIOWIN_H

#include "mediatool.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QPixmap>

class KDNDDropZone;
class Preferences;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QTimer;

class KFolioWin : public QMainWindow {
    Q_OBJECT
public:
    // The name is not passed on to the window.
    explicit KFolioWin(const char *name = nullptr);
    ~KFolioWin() override;

    // Sets up the media connection; ends the program on failure.
    void connectMedia();
    // Starts the slave player for a file (stopping the one running first).
    void launchPlayer(const QByteArray &name);
    // True when no slave runs any more.
    bool stopPlayer();

    // What the window holds, for the program's start and for tests.
    char *keysChunk() const { return keys; }
    char *statChunk() const { return stat; }
    char *fnamChunk() const { return fnam; }
    int connectionId() const;
    bool isPlayerRunning() const { return playerRunning; }
    int heldKey() const { return repeatKey; }
    Preferences *preferences() const { return prefs; }
    QSlider *positionSlider() const { return posSlider; }
    const QByteArray &shownTitle() const { return lastTitle; }

public slots:
    void endSelMediapos();
    void playClicked();
    void stopClicked();
    void prevClicked();
    void prevReleased();
    void nextClicked();
    void nextReleased();
    void fwdClicked();
    void fwdReleased();
    void bwdClicked();
    void bwdReleased();
    void pllClicked();
    void quitAll();
    void TimerFunctions();
    void ejectClicked();
    void trackSelected(int);
    void launchHelp();
    void launchMixer();
    void hideMenu();
    void PosChanged(int value);
    void newviewClicked();
    void openClicked();
    void showOpts();
    void SlaveStatusQuery();
    void quit();
    void closeEvent(QCloseEvent *event) override;
    void onDrop(KDNDDropZone *zone);

signals:
    void lastWindowClosed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The widgets, menus and images (the window's look).
    void buildWidgets();
    void buildMenus();
    QPushButton *makeButton(int x, int y, int w, int h, const char *label, const char *toolTip);
    void setImages();
    // A repeating key pressed: raised once now, then by TimerFunctions.
    void pressKey(size_t counter, int32_t key);
    // A file chosen or dropped: its path decoded, then played.
    void playUrl(const QString &url);

    // The media connection.
    MdConnect connection{};
    char *keys = nullptr, *stat = nullptr, *fnam = nullptr, *ihdr = nullptr;
    MdPlaylist *playlist = nullptr;

    bool playerRunning = false;
    int32_t repeatKey = 0;  // 0 none, 1 forward, 2 backward, 3 next, 4 previous
    int32_t repeatDelay = -1;
    int32_t repeatDivider = 1;
    bool sliderArmed = false;
    uint32_t lastStatus = 0xffffffff;
    uint32_t lastCapabilities = 0xffffffff;
    uint32_t lastPosition = 0;
    uint32_t lastLength = 0;
    QByteArray lastTitle;

    Preferences *prefs = nullptr;
    QTimer *statusTimer = nullptr;
    QTimer *repeatTimer = nullptr;

    KDNDDropZone *dropZone = nullptr;
    QMenu *fileMenu = nullptr, *optionsMenu = nullptr, *helpMenu = nullptr;
    QLabel *statusItems[3] = {};
    QWidget *panel = nullptr;
    QSlider *posSlider = nullptr;
    QPushButton *ejectButton = nullptr, *prevButton = nullptr, *bwdButton = nullptr, *stopButton = nullptr,
                *playButton = nullptr, *fwdButton = nullptr, *nextButton = nullptr, *pllButton = nullptr;
    QPixmap playPauseImage, playingImage, pausedImage;
};

// Every window there is, in the order they were made (not owned).
extern QList<KFolioWin *> windowList;

// The invisible owner made at start: it makes the first window and takes
// the application's caption.
class KFolioUI : public QWidget {
public:
    KFolioUI();
    KFolioWin *firstWindow() const { return first; }

private:
    KFolioWin *first;
};

// Writes the message on standard error and ends the program with status 255.
[[noreturn]] void mediaFatal(const char *message);

// The slave players, chosen by the file's name.
enum class Player { None, Tunelo, Loopkeel, Sonvex };
Player playerFor(const QByteArray &name);

// The program's start: the target of the command line (the first argument
// not beginning with '-', made absolute), null when there is none.
QByteArray startTarget(int argc, char **argv, const QByteArray &currentDir);
// The path of a URL or absolute file name as it stands (not decoded).
QByteArray urlPath(const QByteArray &url);
// A path with its "%" sequences decoded.
QByteArray urlDecodePath(const QByteArray &path);

// The whole program.
int kfolioMain(int argc, char **argv);

#endif
