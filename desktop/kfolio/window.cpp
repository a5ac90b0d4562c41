// The player window's look: drop zone, menus, status bar, the panel with
// the position slider and the transport buttons, their images; opening,
// dropping, new windows and the preferences.
#include "buttonimages.h"
#include "kfoliowin.h"
#include "preferences.h"

#include "kdesk.h"
#include "kdeskhelp.h"
#include "kdndzone.h"
#include "kmsgbox.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>
#include <QStatusBar>
#include <QDir>
#include <QFile>

namespace {

// A picture of ours: through the icon loader, else the one built in.
QPixmap picture(const char *name) {
    // A null pixmap means the loader had nothing under that name; "playpause.xbm" is then read
    // from ":/kfolio/playpause.xbm". That path works once buildWidgets has registered the
    // resources, so no picture may be asked for earlier.
    QPixmap p = kLoadIcon(QString::fromLatin1(name));
    return p.isNull() ? QPixmap(QStringLiteral(":/kfolio/") + QLatin1String(name)) : p;
}

} // namespace

// The order of the steps matters: the panel must exist before makeButton puts children on it, the
// slider before the first resize event uses it, and all the buttons before setImages gives them
// icons.
void KFolioWin::buildWidgets() {
    // The built-in pictures live in this library: a static library's
    // resources are linked only when asked for.
    Q_INIT_RESOURCE(kfolio);
    dropZone = new KDNDDropZone(this, DndURL);
    connect(dropZone, &KDNDDropZone::dropAction, this, &KFolioWin::onDrop);

    buildMenus();

    auto *bar = new QStatusBar(this);
    const char *const items[] = {"xxxxxxxxxxxxxx", "  0:00", ""};
    for (int i = 0; i < 3; i++) {
        // The empty entry becomes an empty QString without going through kTranslate, as there is
        // nothing to translate.
        statusItems[i] = new QLabel(*items[i] ? kTranslate(items[i]) : QString(), bar);
        statusItems[i]->setObjectName(QStringLiteral("status%1").arg(i + 1));
        // The slave writes the title: markup in it is shown, never obeyed.
        statusItems[i]->setTextFormat(Qt::PlainText);
        bar->addWidget(statusItems[i]);
    }
    // Nor does a long title widen the window: it is cut at the window's edge.
    statusItems[2]->setMinimumWidth(1);
    setStatusBar(bar);

    panel = new QWidget(this);
    posSlider = new QSlider(Qt::Horizontal, panel);
    posSlider->setObjectName(QStringLiteral("mediaslider"));
    // With both ends at 0 the slider cannot be moved until a real length is set. The range is set
    // before the signals are connected, so setting it up does not call PosChanged.
    posSlider->setRange(0, 0);
    posSlider->setSingleStep(1);
    posSlider->setTracking(true);
    // This height also fixes the top of the button row and, with 30 added, the height of the
    // panel.
    const int sliderHeight = posSlider->sizeHint().height() + 4;
    posSlider->setGeometry(0, 0, 175, sliderHeight);
    connect(posSlider, &QSlider::valueChanged, this, &KFolioWin::PosChanged);
    connect(posSlider, &QSlider::sliderReleased, this, &KFolioWin::endSelMediapos);
    posSlider->setToolTip(kTranslate("Playback position"));

    // The buttons, left to right, with the signals that drive them: the
    // repeating keys act on press and release, the others on click.
    using Slot = void (KFolioWin::*)();
    // Each row names the member to fill and the slots to connect, and a null slot leaves its
    // signal unconnected. A row that has pressed must also have released, because the loop tests
    // pressed alone and then connects both.
    const struct {
        QPushButton *KFolioWin::*button;
        int x;
        const char *label, *toolTip;
        Slot clicked, pressed, released;
    } buttons[] = {
        {&KFolioWin::ejectButton, 0, "Eject", "Eject medium", &KFolioWin::ejectClicked, nullptr, nullptr},
        {&KFolioWin::prevButton, 25, "Prev", "Previous track", nullptr, &KFolioWin::prevClicked,
         &KFolioWin::prevReleased},
        {&KFolioWin::bwdButton, 50, "Bwd", "Backward", nullptr, &KFolioWin::bwdClicked, &KFolioWin::bwdReleased},
        {&KFolioWin::stopButton, 75, "Stop", "Stop", &KFolioWin::stopClicked, nullptr, nullptr},
        {&KFolioWin::playButton, 100, "Play/Pause", "Play/Pause", &KFolioWin::playClicked, nullptr, nullptr},
        {&KFolioWin::fwdButton, 125, "Fwd", "Forward", nullptr, &KFolioWin::fwdClicked, &KFolioWin::fwdReleased},
        {&KFolioWin::nextButton, 150, "Next", "Next track", nullptr, &KFolioWin::nextClicked,
         &KFolioWin::nextReleased},
    };
    const int y = sliderHeight;
    for (const auto &b : buttons) {
        // The new button is stored through the member pointer, so setImages and the slots can
        // reach it later by its field name.
        QPushButton *button = this->*b.button = makeButton(b.x, y, 25, 30, b.label, b.toolTip);
        if (b.clicked)
            connect(button, &QPushButton::clicked, this, b.clicked);
        if (b.pressed) {
            connect(button, &QPushButton::pressed, this, b.pressed);
            connect(button, &QPushButton::released, this, b.released);
        }
    }

    // Out of sight, and out of the keyboard's way.
    pllButton = makeButton(2000, y, 2, 2, "Pll", "KDE");
    pllButton->setFocusPolicy(Qt::NoFocus);
    connect(pllButton, &QPushButton::clicked, this, &KFolioWin::pllClicked);

    // The minimum and maximum share this height, so the panel grows in width alone. The 30 is the
    // buttons' height: nothing is left over beneath them.
    const int height = sliderHeight + 30;
    panel->setMinimumSize(175, height);
    panel->setMaximumSize(9999, height);
    panel->resize(225, height);
    setCentralWidget(panel);
    // By the time the window is shown this size has reached resizeEvent, which widens the slider
    // from 175 to 225.
    resize(225, height);
    show();

    setImages();
}

// The bar is the parent of the File and Options menus and deletes them with itself. The entries'
// texts are passed through kTranslate here, at construction, so a later change of language would
// need the menus built again.
void KFolioWin::buildMenus() {
    QMenuBar *bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("mainmenu"));

    fileMenu = new QMenu(kTranslate("&File"), bar);
    fileMenu->addAction(kTranslate("&Open..."), this, &KFolioWin::openClicked, QKeySequence(Qt::CTRL | Qt::Key_O));
    fileMenu->addAction(kTranslate("&New Window"), this, &KFolioWin::newviewClicked,
                        QKeySequence(Qt::CTRL | Qt::Key_N));
    fileMenu->addAction(kTranslate("E&xit"), this, &KFolioWin::quit, QKeySequence(Qt::CTRL | Qt::Key_Q));

    optionsMenu = new QMenu(kTranslate("&Options"), bar);
    optionsMenu->addAction(kTranslate("&Mixer"), this, &KFolioWin::launchMixer);
    optionsMenu->addSeparator();
    optionsMenu->addAction(kTranslate("&Preferences..."), this, &KFolioWin::showOpts);

    helpMenu = kHelpMenu(this, false,
                         kTranslate("KFolio 1.0\n\nThe desktop's media player: it plays sound files, MIDI files "
                                    "and modules through its slave players."));
    // Set here so that the entry in the bar reads the same whatever title the ready-made menu came
    // with.
    helpMenu->setTitle(kTranslate("&Help"));

    bar->addMenu(fileMenu);
    bar->addMenu(optionsMenu);
    bar->addSeparator();
    bar->addMenu(helpMenu);
    // The window takes ownership of the bar and deletes any bar it had before.
    setMenuBar(bar);
}

// The label doubles as the object name and is left untranslated, so a button can be found by the
// same name in any language. A null toolTip gives a button without a tip. The button becomes a
// child of panel, which must already exist.
QPushButton *KFolioWin::makeButton(int x, int y, int w, int h, const char *label, const char *toolTip) {
    auto *button = new QPushButton(QString::fromLatin1(label), panel);
    button->setObjectName(QString::fromLatin1(label));
    button->setGeometry(x, y, w, h);
    if (toolTip)
        button->setToolTip(kTranslate(toolTip));
    return button;
}

void KFolioWin::setImages() {
    // The three play pictures are kept as members, while the others go straight into their icons.
    // The play button starts with playPauseImage.
    playPauseImage = picture("playpause.xbm");
    playingImage = picture("playpause_play.xpm");
    pausedImage = picture("playpause_both.xpm");
    const struct {
        QPushButton *button;
        QPixmap image;
    } images[] = {
        {playButton, playPauseImage},
        {stopButton, buttonImage(ButtonImage::Stop)},
        {prevButton, buttonImage(ButtonImage::Prev)},
        {nextButton, buttonImage(ButtonImage::Next)},
        {fwdButton, buttonImage(ButtonImage::Fwd)},
        {bwdButton, buttonImage(ButtonImage::Bwd)},
        {ejectButton, buttonImage(ButtonImage::Eject)},
    };
    // The images take the labels' place.
    for (const auto &i : images) {
        i.button->setText(QString());
        i.button->setIcon(QIcon(i.image));
        i.button->setIconSize(QSize(16, 16));
    }
}

// The slider is in no layout, so this is the one place that makes it follow the window's width;
// its height is kept, since the button row starts right below it. posSlider must be set before a
// resize event can arrive.
void KFolioWin::resizeEvent(QResizeEvent *event) {
    QMainWindow::resizeEvent(event);
    posSlider->resize(width(), posSlider->height());
}

void KFolioWin::pllClicked() {
    kMessage(this, kTranslate("KFolio"), kTranslate("Greetings from the people who made this player!"),
             KMsgInformation, kTranslate("OK"));
    kMessage(this, kTranslate("KFolio"), kTranslate("And greetings to everybody who listens with it."),
             KMsgInformation, kTranslate("OK"));
}

// The pointer is not kept here: the new window is found through windowList and is deleted when it
// is closed.
void KFolioWin::newviewClicked() {
    auto *w = new KFolioWin("Window 2");
    w->show();
}

// The same dialog is shown again, so text typed earlier and not applied is still in its fields.
void KFolioWin::showOpts() { prefs->slotShow(); }

void KFolioWin::openClicked() {
    const QString chosen = kGetOpenFileName(QString(), QStringLiteral("*.wav"), this);
    if (chosen.isEmpty())
        return;
    // The chooser answers a file name; a URL, should one come, has its path taken.
    if (QDir::isAbsolutePath(chosen)) {
        const QByteArray name = QFile::encodeName(chosen);
        // The name is stored before the player is launched, so that a starting slave finds the new
        // name and not the last one.
        FileNameSet(fnam, name.constData());
        launchPlayer(name);
        return;
    }
    playUrl(chosen);
}

// One drop plays one file: URLs after the first are ignored, and an empty list leaves the current
// player alone.
void KFolioWin::onDrop(KDNDDropZone *zone) {
    if (!zone->getURLList().isEmpty())
        playUrl(zone->getURLList().first());
}

void KFolioWin::playUrl(const QString &url) {
    const QByteArray path = urlDecodePath(urlPath(url.toLocal8Bit()));
    FileNameSet(fnam, path.constData());
    launchPlayer(path);
}
