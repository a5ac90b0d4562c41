// The player window as the user sees it: menus and their keys, the status
// bar, the panel's slider and buttons with their places, images, tool tips
// and wiring, resizing, the hidden button, opening and dropping files, help,
// new windows with their own connections, the life cycle, and the
// preferences dialog; screenshots of each.
#include "kfolio_fixture.h"

#include <QAction>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>

namespace {

// Separators are turned into "-", so one list comparison checks the order, the texts and the
// dividing lines together. The ampersands stay in, since text() returns them.
QStringList actionTexts(const QList<QAction *> &actions) {
    QStringList texts;
    for (QAction *a : actions)
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

// Looks for the entry by its exact text, ampersands included. The test of m->menu() passes over
// bar actions without a menu, such as the separator before Help. Null means no match, which lets a
// caller assert on it before use.
QAction *item(KFolioWin *w, const QString &menu, const QString &text) {
    for (QAction *m : w->menuBar()->actions())
        if (m->text() == menu && m->menu())
            for (QAction *a : m->menu()->actions())
                if (a->text() == text)
                    return a;
    return nullptr;
}

TEST_F(KfolioTest, MenusWithTheirKeys) {
    KFolioWin *w = newWindow();
    EXPECT_EQ(w->menuBar()->objectName(), "mainmenu");
    EXPECT_EQ(actionTexts(w->menuBar()->actions()), (QStringList{"&File", "&Options", "-", "&Help"}));
    const struct {
        const char *menu, *item, *keys;
    } rows[] = {{"&File", "&Open...", "Ctrl+O"},
                {"&File", "&New Window", "Ctrl+N"},
                {"&File", "E&xit", "Ctrl+Q"},
                {"&Options", "&Mixer", ""},
                {"&Options", "&Preferences...", ""}};
    for (const auto &r : rows) {
        QAction *a = item(w, r.menu, r.item);
        ASSERT_NE(a, nullptr) << r.item;
        EXPECT_EQ(a->shortcut().toString(), r.keys) << r.item;
    }
    // An action added through QMenu::addAction is a child of that menu, so its parentWidget()
    // leads from the entry back to the whole menu.
    EXPECT_EQ(actionTexts(item(w, "&Options", "&Mixer")->parentWidget()->actions()),
              (QStringList{"&Mixer", "-", "&Preferences..."}));
    // Help: the desktop's menu; its contents open this program's help.
    QMenu *help = w->menuBar()->actions().last()->menu();
    ASSERT_NE(help, nullptr);
    EXPECT_FALSE(help->actions().isEmpty());
    w->launchHelp();
    ASSERT_EQ(helpAsked.size(), 1u);
    EXPECT_EQ(helpAsked[0].first, "");
    EXPECT_EQ(helpAsked[0].second, "kfolio");
}

TEST_F(KfolioTest, PanelButtonsInTheirPlaces) {
    KFolioWin *w = newWindow();
    QSlider *s = w->positionSlider();
    EXPECT_EQ(s->objectName(), "mediaslider");
    EXPECT_EQ(s->orientation(), Qt::Horizontal);
    // buildWidgets places the slider 175 wide. The 225 comes from resizeEvent, which stretches it
    // when the window gets its first size, so this line checks that path too.
    EXPECT_EQ(s->geometry(), QRect(0, 0, 225, s->sizeHint().height() + 4)) << "stretched to the window";
    EXPECT_EQ(s->maximum(), 0);
    EXPECT_TRUE(s->hasTracking());
    EXPECT_EQ(s->toolTip(), "Playback position");
    // The slider's height depends on the style and font in use, so the button row's top is
    // measured here and not written as a number.
    const int y = s->height();
    const struct {
        const char *name;
        int x;
        const char *tip;
    } rows[] = {{"Eject", 0, "Eject medium"}, {"Prev", 25, "Previous track"}, {"Bwd", 50, "Backward"},
                {"Stop", 75, "Stop"},         {"Play/Pause", 100, "Play/Pause"}, {"Fwd", 125, "Forward"},
                {"Next", 150, "Next track"}};
    for (const auto &r : rows) {
        QPushButton *b = w->findChild<QPushButton *>(r.name);
        ASSERT_NE(b, nullptr) << r.name;
        EXPECT_EQ(b->geometry(), QRect(r.x, y, 25, 30)) << r.name;
        EXPECT_EQ(b->toolTip(), r.tip) << r.name;
        EXPECT_TRUE(b->text().isEmpty()) << "an image in the label's place: " << r.name;
        // An icon may list no sizes at all, and value() then falls back to 16x16 and passes. The
        // isNull() check on the next line is what catches a missing picture.
        EXPECT_EQ(b->icon().availableSizes().value(0, QSize(16, 16)), QSize(16, 16)) << r.name;
        EXPECT_FALSE(b->icon().isNull()) << r.name;
    }
    QPushButton *pll = w->findChild<QPushButton *>("Pll");
    ASSERT_NE(pll, nullptr);
    EXPECT_EQ(pll->geometry(), QRect(2000, y, 2, 2));
    EXPECT_EQ(pll->toolTip(), "KDE");
    EXPECT_EQ(pll->focusPolicy(), Qt::NoFocus);
    // The panel is 225 wide and the button starts at x 2000, so its visible region is empty.
    // click() emits the signal in code and needs no mouse position, which is why the button can
    // still be driven.
    EXPECT_FALSE(pll->visibleRegion().intersects(pll->rect())) << "outside the visible panel";
    pll->click();
    ASSERT_EQ(boxes.size(), 2u) << "two greetings";

    QWidget *panel = w->centralWidget();
    EXPECT_EQ(panel->width(), 225);
    EXPECT_EQ(panel->minimumSize(), QSize(175, y + 30));
    EXPECT_EQ(panel->maximumSize(), QSize(9999, y + 30));
    screenshot(w, "window");

    // Resized, the slider takes the width; the buttons stay.
    w->resize(400, w->height());
    // The slider sits in no layout, so its width follows from resizeEvent alone. The buttons keep
    // the geometry makeButton gave them: Next is still at x 150 in a window 400 wide.
    EXPECT_EQ(s->width(), 400);
    EXPECT_EQ(w->findChild<QPushButton *>("Next")->geometry(), QRect(150, y, 25, 30));
    screenshot(w, "window-wide");
}

TEST_F(KfolioTest, StatusBarItems) {
    KFolioWin *w = newWindow();
    QStringList texts;
    for (int i = 1; i <= 3; i++) {
        QLabel *l = w->statusBar()->findChild<QLabel *>(QStringLiteral("status%1").arg(i));
        ASSERT_NE(l, nullptr);
        texts << l->text();
    }
    // The three labels are found by the object names that buildWidgets numbers from 1, so a
    // changed order in the bar's table shows up here as a changed list.
    EXPECT_EQ(texts, (QStringList{"xxxxxxxxxxxxxx", "  0:00", ""}));
}

// Buttons pressed and released with the mouse drive the slots as wired:
// the four repeating keys on press and release, the others on click.
TEST_F(KfolioTest, ButtonsWiredAsTabled) {
    KFolioWin *w = newWindow();
    // The capability word has to be in the status chunk before the query runs, and the query
    // before the first press, so that the buttons are tried with these capabilities in force.
    MdSet32(w->statChunk() + MD_STAT_CAPS, 0x1af);
    w->SlaveStatusQuery();
    const struct {
        const char *name;
        size_t counter;
        // The value heldKey() must give while the button is down. Zero marks a button wired to
        // clicked, which holds nothing and counts on release.
        int held;
    } rows[] = {{"Prev", MD_KEYS_PREV, 4}, {"Bwd", MD_KEYS_BACKWARD, 2}, {"Fwd", MD_KEYS_FORWARD, 1},
                {"Next", MD_KEYS_NEXT, 3}, {"Stop", MD_KEYS_STOP, 0},    {"Play/Pause", MD_KEYS_PLAYPAUSE, 0}};
    for (const auto &r : rows) {
        QPushButton *b = w->findChild<QPushButton *>(r.name);
        QTest::mousePress(b, Qt::LeftButton);
        EXPECT_EQ(w->heldKey(), r.held) << r.name;
        const bool onPress = r.held != 0;
        // Prev has held 4, so its counter must read 1 as soon as the mouse goes down. Stop has
        // held 0, so it must still read 0 here, because Qt emits clicked after the release.
        EXPECT_EQ(EventCounterRead(w->keysChunk() + r.counter), onPress ? 1u : 0u) << r.name;
        QTest::mouseRelease(b, Qt::LeftButton);
        EXPECT_EQ(w->heldKey(), 0) << r.name;
        // Both kinds end at 1. For a repeating key this shows that the release ends the hold
        // without counting a second time.
        EXPECT_EQ(EventCounterRead(w->keysChunk() + r.counter), 1u) << r.name;
    }
    QTest::mouseClick(w->findChild<QPushButton *>("Eject"), Qt::LeftButton);
}

TEST_F(KfolioTest, TimersRunAtTheirRates) {
    // The window is made directly and quiet() comes last, so the timers are read just as the
    // constructor left them.
    auto *w = new KFolioWin(" ");
    QList<int> intervals;
    // Looking at direct children leaves out timers that belong to widgets inside the window.
    for (QTimer *t : w->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
        EXPECT_TRUE(t->isActive());
        EXPECT_FALSE(t->isSingleShot());
        intervals << t->interval();
    }
    // The order in which children are found is of no interest, so the intervals are sorted first.
    // Comparing whole lists also proves that there are exactly two timers.
    std::sort(intervals.begin(), intervals.end());
    EXPECT_EQ(intervals, (QList<int>{50, 100}));
    quiet(w);
}

TEST_F(KfolioTest, OpenAsksForWavFilesAndPlaysTheChoice) {
    KFolioWin *w = newWindow();
    std::vector<KFileRequest> asked;
    QString answer = "/music/a b%41.wav";
    // The chooser captures by reference, so assigning a new value to answer changes what the next
    // openClicked() receives without installing another chooser.
    kSetOpenFileChooser([&](const KFileRequest &r) {
        asked.push_back(r);
        return answer;
    });
    w->openClicked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].filter, "*.wav");
    EXPECT_EQ(asked[0].kind, KFileRequest::OpenFile);
    ASSERT_TRUE(waitForLine("start sonvex -media " + id(w) + " -devnum 0")) << logText();
    // Decoding would turn %41 into "A" and ask for "/music/a bA.wav". An absolute path must reach
    // the slave as it stands.
    EXPECT_TRUE(waitForLine("fnam /music/a b%41.wav")) << "a file's own name is not decoded\n" << logText();

    // This answer does not start with a slash, so openClicked treats it as a URL and %20 becomes a
    // space. The .mid ending also calls for the other slave, which replaces the one playing.
    answer = "file:/music/song%20two.mid";
    w->openClicked();
    ASSERT_TRUE(waitForLine("start tunelo -m " + id(w))) << logText();
    // The new player's own line: the old one may note the name too, on its
    // way out, and its lines must all be in before they are counted.
    EXPECT_TRUE(waitForLine(starter("tunelo -m " + id(w)) + " fnam /music/song two.mid")) << logText();

    // Cancelled: nothing happens.
    answer = QString();
    // Counted after the second player's lines have been waited for. The pause below gives a slave
    // started by mistake the time to write a line, which would change the count.
    const size_t lines = logLines().size();
    w->openClicked();
    QTest::qWait(100);
    EXPECT_EQ(logLines().size(), lines) << logText();
    EXPECT_TRUE(w->isPlayerRunning());
}

TEST_F(KfolioTest, DropPlaysTheFirstUrlDecoded) {
    KFolioWin *w = newWindow();
    QMimeData data;
    // Two URLs of different kinds: if the second were used, sonvex would be started instead of
    // tunelo and the wait below would fail.
    data.setUrls({QUrl("file:///music/a%20b.mid"), QUrl("file:///music/other.wav")});
    const QPoint at = w->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &drop);
    EXPECT_TRUE(waitForLine("start tunelo -m " + id(w))) << logText();
    EXPECT_TRUE(waitForLine("fnam /music/a b.mid")) << logText();

    QMimeData text;
    text.setText("not a URL list");
    // Data without URLs must be turned away at the drag's entry, which is the point where Qt
    // decides whether a drop may follow.
    QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

// Each window its own connection and preferences; Exit of one leaves the
// other; quitAll ends every window and their players.
TEST_F(KfolioTest, NewWindowsAndQuitAll) {
    KFolioWin *first = newWindow();
    first->newviewClicked();
    ASSERT_EQ(windowList.size(), 2);
    KFolioWin *second = windowList.last();
    quiet(second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_NE(second->connectionId(), first->connectionId());
    EXPECT_NE(second->preferences(), first->preferences());
    // Checking the radio button changes the dialog alone; slotApply() moves the choice into
    // soundDevice. The first window must still read 0, and the -devnum values 0 and 1 below show
    // that each player follows its own window.
    second->preferences()->device[1]->setChecked(true);
    second->preferences()->slotApply();
    EXPECT_EQ(first->preferences()->soundDevice, 0);

    first->launchPlayer("/music/a.wav");
    second->launchPlayer("/music/b.wav");
    ASSERT_TRUE(waitForLine("start sonvex -media " + id(first) + " -devnum 0")) << logText();
    ASSERT_TRUE(waitForLine("start sonvex -media " + id(second) + " -devnum 1")) << logText();
    screenshot(second, "window-2");
    // Copied now, because the window is gone by the time its log line is looked up.
    const std::string secondId = id(second);

    // Exit from the menu deletes that window only, and stops its player.
    item(second, "&File", "E&xit")->trigger();
    // A deferred delete waits for the event loop, which does not run between these lines. Sending
    // the posted events by hand carries it out before the list is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(windowList.size(), 1);
    EXPECT_EQ(windowList.first(), first);
    // Looked up without waiting: the player's exit must already be logged when its window has been
    // deleted.
    EXPECT_TRUE(hasLine(starter("sonvex -media " + secondId + " -devnum 1") + " exit"))
        << logText();
    EXPECT_FALSE(hasLine(starter("sonvex -media " + id(first) + " -devnum 0") + " exit")) << logText();

    first->newviewClicked();
    quiet(windowList.last());
    windowList.last()->launchPlayer("/music/c.mid");
    ASSERT_TRUE(waitForLine("start tunelo -m " + id(windowList.last()))) << logText();
    first->quitAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(windowList.isEmpty());
    int exits = 0;
    // Cuts each line after its first space and counts those whose rest is exactly "exit". The
    // three are the second window's sonvex, the first window's sonvex and the last window's
    // tunelo.
    for (const std::string &l : logLines())
        exits += l.substr(l.find(' ') + 1) == "exit";
    EXPECT_EQ(exits, 3) << logText();
}

TEST_F(KfolioTest, ClosingTheWindowDeletesIt) {
    KFolioWin *first = newWindow();
    first->newviewClicked();
    KFolioWin *second = windowList.last();
    quiet(second);
    // Closing must end in the same deferred delete as the menu's Exit, so the posted events are
    // sent here as well before the list is compared.
    second->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(windowList, QList<KFolioWin *>{first});
}

TEST_F(KfolioTest, PlaylistMissingIsOnlyAWarning) {
    // Set before the window is built, since the warning is expected during construction, and unset
    // afterwards so that later tests in this process get their playlist. The capture encloses the
    // construction alone, and the exact comparison rejects further output.
    setenv("QN_MEDIATOOL_FAIL", "playlist", 1);
    testing::internal::CaptureStdout();
    KFolioWin *w = newWindow();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Playlist not available. Please debug.\n");
    unsetenv("QN_MEDIATOOL_FAIL");
    // The constructor must carry on after the warning and still set up the keys chunk.
    EXPECT_NE(w->keysChunk(), nullptr);
}

TEST_F(KfolioTest, PreferencesDialog) {
    KFolioWin *w = newWindow();
    Preferences *p = w->preferences();
    EXPECT_EQ(p->windowTitle(), "KFolio Preferences");
    EXPECT_FALSE(p->isModal());
    // Equal minimum and maximum sizes keep the user from resizing the dialog, which the fixed
    // positions below depend on.
    EXPECT_EQ(p->minimumSize(), QSize(320, 255));
    EXPECT_EQ(p->maximumSize(), QSize(320, 255));
    EXPECT_EQ(p->tabs->geometry(), QRect(10, 10, 300, 200));
    ASSERT_EQ(p->tabs->count(), 2);
    EXPECT_EQ(p->tabs->tabText(0), "Players");
    EXPECT_EQ(p->tabs->tabText(1), "Options");
    const struct {
        const char *name;
        int x;
    } buttons[] = {{"OK", 50}, {"Apply", 140}, {"Cancel", 230}};
    for (const auto &b : buttons) {
        QPushButton *button = p->findChild<QPushButton *>(b.name);
        ASSERT_NE(button, nullptr) << b.name;
        // The row starts 10 below the tabs, which end at 10 + 200 = 210. Buttons 80 wide at 50,
        // 140 and 230 leave gaps of 10 between them.
        EXPECT_EQ(button->geometry(), QRect(b.x, 220, 80, 25)) << b.name;
        EXPECT_EQ(button->text(), b.name);
    }
    w->showOpts();
    EXPECT_TRUE(p->isVisible());
    QWidget *players = p->tabs->widget(0);
    QLabel *mixer = players->findChild<QLabel *>();
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->text(), "Mixer");
    EXPECT_EQ(mixer->pos(), QPoint(10, 10));
    EXPECT_EQ(p->mixerEdit->objectName(), "Mixer");
    EXPECT_EQ(p->mixerEdit->x(), mixer->x() + mixer->width() + 15);
    // QRect::right() is x + width - 1, so adding 1 gives the true edge. The field must end 9 short
    // of the page's width.
    EXPECT_EQ(p->mixerEdit->geometry().right() + 1, players->width() - 9);
    screenshot(p, "preferences-players");

    p->tabs->setCurrentIndex(1);
    auto *group = p->tabs->widget(1)->findChild<QGroupBox *>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), "Use sound device");
    EXPECT_EQ(group->geometry(), QRect(10, 10, 281, 100));
    const char *const names[] = {"Default", "Device 1", "Device 2"};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(p->device[i]->text(), names[i]);
        // The buttons stand at y 15, 40 and 65 inside the group.
        EXPECT_EQ(p->device[i]->pos(), QPoint(10, 15 + 25 * i));
        EXPECT_EQ(p->device[i]->isChecked(), i == 0);
    }
    // The note is placed by its middle, so its top depends on the font's height. The middle lies
    // 10 below the group, which ends at 110.
    EXPECT_EQ(p->note->y() + p->note->height() / 2, 120);
    EXPECT_TRUE(p->note->text().isEmpty());
    screenshot(p, "preferences-options");

    // Apply keeps what it shows and says so; Cancel hides and undoes nothing.
    int applied = 0;
    // Counts the signal to tell the buttons apart: Apply brings it to 1, Cancel leaves it there,
    // and OK brings it to 2.
    QObject::connect(p, &Preferences::optionsApply, [&] { applied++; });
    p->device[1]->setChecked(true);
    p->mixerEdit->setText("qnmixer");
    p->findChild<QPushButton *>("Apply")->click();
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(p->soundDevice, 1);
    EXPECT_TRUE(p->isVisible());
    p->mixerEdit->setText("typed");
    p->findChild<QPushButton *>("Cancel")->click();
    EXPECT_FALSE(p->isVisible());
    EXPECT_EQ(p->mixerEdit->text(), "typed");
    EXPECT_EQ(p->mixerCommand, "qnmixer");
    // Showing the dialog again must not refill the fields from the kept settings. If it did, OK
    // would keep "qnmixer" and not the text left behind by Cancel.
    w->showOpts();
    p->findChild<QPushButton *>("OK")->click();
    EXPECT_FALSE(p->isVisible());
    EXPECT_EQ(p->mixerCommand, "typed");
    EXPECT_EQ(applied, 2);
    EXPECT_NE(qntest::readFile(rc).find("MixerCommand=typed"), std::string::npos) << qntest::readFile(rc);
}

}  // namespace
