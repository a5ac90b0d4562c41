// The transport keys and the poll of the slave's state, on the window's
// own connection: the counters each key raises, auto-repeat counted tick by
// tick, the pause flag, the position slider in both directions, the status
// texts and images, the title, the position text, the buttons enabled by
// the capabilities; the same keys as a real stand-in slave notices them.
#include "kfolio_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace {

uint64_t counter(KFolioWin *w, size_t offset) { return EventCounterRead(w->keysChunk() + offset); }

QString statusItem(KFolioWin *w, int n) {
    return w->findChild<QLabel *>(QStringLiteral("status%1").arg(n))->text();
}

// The slave's side of the window's connection, written from the test.
void publish(KFolioWin *w, uint32_t status, uint32_t caps, uint32_t position, uint32_t length,
             const char *title = "") {
    char *s = w->statChunk();
    MdSet32(s + MD_STAT_STATUS, status);
    MdSet32(s + MD_STAT_CAPS, caps);
    MdSet32(s + MD_STAT_POSITION, position);
    MdSet32(s + MD_STAT_LENGTH, length);
    MdTextSet(s + MD_STAT_TITLE, MD_STAT_TITLE_SIZE, title);
}

struct KeyRow {
    const char *name;
    void (KFolioWin::*press)();
    void (KFolioWin::*release)();
    size_t counter;
    int held;
};

void PrintTo(const KeyRow &r, std::ostream *os) { *os << r.name; }

class Keys : public KfolioTest, public testing::WithParamInterface<KeyRow> {};

// The press raises its counter once and marks the key held; held for a
// second (ten ticks), it raises again on ticks 6 to 10; released, no more.
TEST_P(Keys, PressRepeatAndRelease) {
    const KeyRow &r = GetParam();
    KFolioWin *w = newWindow();
    (w->*r.press)();
    EXPECT_EQ(counter(w, r.counter), 1u);
    EXPECT_EQ(w->heldKey(), r.held);
    std::vector<uint64_t> afterTicks;
    for (int tick = 1; tick <= 10; tick++) {
        w->TimerFunctions();
        afterTicks.push_back(counter(w, r.counter));
    }
    EXPECT_EQ(afterTicks, (std::vector<uint64_t>{1, 1, 1, 1, 1, 2, 3, 4, 5, 6}));
    (w->*r.release)();
    EXPECT_EQ(w->heldKey(), 0);
    for (int tick = 0; tick < 10; tick++)
        w->TimerFunctions();
    EXPECT_EQ(counter(w, r.counter), 6u);
    // Pressed again, the delay starts afresh.
    (w->*r.press)();
    for (int tick = 1; tick <= 5; tick++)
        w->TimerFunctions();
    EXPECT_EQ(counter(w, r.counter), 7u);
    // Nothing else was raised.
    for (size_t other : {MD_KEYS_FORWARD, MD_KEYS_BACKWARD, MD_KEYS_PREV, MD_KEYS_NEXT, MD_KEYS_QUIT,
                         MD_KEYS_PLAYPAUSE, MD_KEYS_STOP, MD_KEYS_POSREQ})
        if (other != r.counter)
            EXPECT_EQ(counter(w, other), 0u) << "counter at " << other;
}

INSTANTIATE_TEST_SUITE_P(
    Held, Keys,
    testing::Values(KeyRow{"forward", &KFolioWin::fwdClicked, &KFolioWin::fwdReleased, MD_KEYS_FORWARD, 1},
                    KeyRow{"backward", &KFolioWin::bwdClicked, &KFolioWin::bwdReleased, MD_KEYS_BACKWARD, 2},
                    KeyRow{"next", &KFolioWin::nextClicked, &KFolioWin::nextReleased, MD_KEYS_NEXT, 3},
                    KeyRow{"previous", &KFolioWin::prevClicked, &KFolioWin::prevReleased, MD_KEYS_PREV, 4}),
    [](const testing::TestParamInfo<KeyRow> &i) { return std::string(i.param.name); });

TEST_F(KfolioTest, StopRaisesStopOnly) {
    KFolioWin *w = newWindow();
    w->stopClicked();
    w->stopClicked();
    EXPECT_EQ(counter(w, MD_KEYS_STOP), 2u);
    EXPECT_EQ(w->heldKey(), 0);
    w->TimerFunctions();
    EXPECT_EQ(counter(w, MD_KEYS_STOP), 2u);
}

TEST_F(KfolioTest, PlayPausePausesWhilePlaying) {
    KFolioWin *w = newWindow();
    char *pause = w->keysChunk() + MD_KEYS_PAUSE;
    publish(w, MD_STATUS_PLAYING, 0, 0, 0);
    w->playClicked();
    EXPECT_EQ(MdGet8(pause), 1);
    EXPECT_EQ(counter(w, MD_KEYS_PLAYPAUSE), 0u);
    w->playClicked();
    EXPECT_EQ(MdGet8(pause), 0);
    EXPECT_EQ(counter(w, MD_KEYS_PLAYPAUSE), 1u);
    publish(w, MD_STATUS_READY, 0, 0, 0);
    w->playClicked();
    EXPECT_EQ(MdGet8(pause), 0);
    EXPECT_EQ(counter(w, MD_KEYS_PLAYPAUSE), 2u);
}

// A status update that moves the slider sends no position request; the
// user's next move does, with the position.
TEST_F(KfolioTest, SliderFollowsTheSlaveAndRequestsTheUsersPosition) {
    KFolioWin *w = newWindow();
    QSlider *s = w->positionSlider();
    publish(w, MD_STATUS_PLAYING, 0, 30, 300);
    w->SlaveStatusQuery();
    EXPECT_EQ(s->minimum(), 0);
    EXPECT_EQ(s->maximum(), 300);
    EXPECT_EQ(s->value(), 30);
    EXPECT_EQ(s->singleStep(), 1);
    EXPECT_EQ(s->pageStep(), 60);
    EXPECT_EQ(counter(w, MD_KEYS_POSREQ), 0u);
    s->setValue(90);
    EXPECT_EQ(counter(w, MD_KEYS_POSREQ), 1u);
    EXPECT_EQ(int32_t(MdGet32(w->keysChunk() + MD_KEYS_POSITION)), 90);
    // A shorter length clamps the old value: still no request.
    publish(w, MD_STATUS_PLAYING, 0, 40, 60);
    w->SlaveStatusQuery();
    EXPECT_EQ(s->value(), 40);
    EXPECT_EQ(counter(w, MD_KEYS_POSREQ), 1u);
    QTest::keyClick(s, Qt::Key_PageDown);
    EXPECT_EQ(counter(w, MD_KEYS_POSREQ), 2u);
    EXPECT_EQ(int32_t(MdGet32(w->keysChunk() + MD_KEYS_POSITION)), s->value());
    // An update that leaves the value where it is: the user's next move
    // still counts.
    publish(w, MD_STATUS_PLAYING, 0, uint32_t(s->value()), 70);
    w->SlaveStatusQuery();
    EXPECT_EQ(counter(w, MD_KEYS_POSREQ), 2u);
    s->setValue(50);
    EXPECT_EQ(counter(w, MD_KEYS_POSREQ), 3u);
    EXPECT_EQ(int32_t(MdGet32(w->keysChunk() + MD_KEYS_POSITION)), 50);
}

struct StatusRow {
    uint32_t status;
    const char *text;
    const char *image;  // the Play/Pause button's image afterwards
};

void PrintTo(const StatusRow &r, std::ostream *os) { *os << r.text << " " << r.status; }

class StatusWord : public KfolioTest, public testing::WithParamInterface<StatusRow> {};

QImage picture(const char *name) {
    return QPixmap(QString::fromLocal8Bit(qgetenv("KDESK_ICON_PATH")) + "/" + name).toImage();
}

TEST_P(StatusWord, FirstBitNamesTheStateAndPicksTheImage) {
    const StatusRow &r = GetParam();
    KFolioWin *w = newWindow();
    QPushButton *play = w->findChild<QPushButton *>("Play/Pause");
    // From the paused picture and a word no row has, so that every row
    // changes the word and an undefined one shows which image stays.
    publish(w, MD_STATUS_PAUSED, 0, 0, 0);
    w->SlaveStatusQuery();
    publish(w, 0x80, 0, 0, 0);
    w->SlaveStatusQuery();
    EXPECT_EQ(statusItem(w, 1), "Undefined");
    play->hide();
    publish(w, r.status, 0, 0, 0);
    w->SlaveStatusQuery();
    EXPECT_EQ(statusItem(w, 1), r.text);
    EXPECT_TRUE(play->isVisibleTo(w)) << "shown again";
    EXPECT_EQ(play->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32),
              picture(r.image).convertToFormat(QImage::Format_ARGB32));
}

INSTANTIATE_TEST_SUITE_P(Words, StatusWord,
                         testing::Values(StatusRow{0x04 | 0x10, "Exited", "playpause.xbm"},
                                         StatusRow{0x01 | 0x02, "Init", "playpause.xbm"},
                                         StatusRow{0x08 | 0x10, "Busy", "playpause.xbm"},
                                         StatusRow{0x10 | 0x02, "Playing", "playpause_play.xpm"},
                                         StatusRow{0x02 | 0x20, "Ready", "playpause.xbm"},
                                         StatusRow{0x20, "Paused", "playpause_both.xpm"},
                                         StatusRow{0x40, "Undefined", "playpause_both.xpm"},
                                         StatusRow{0, "Undefined", "playpause_both.xpm"}));

TEST_F(KfolioTest, PositionTitleAndCapabilities) {
    KFolioWin *w = newWindow();
    EXPECT_EQ(statusItem(w, 1), "xxxxxxxxxxxxxx");
    EXPECT_EQ(statusItem(w, 2), "  0:00");
    EXPECT_EQ(statusItem(w, 3), "");
    const std::string longTitle(300, 't');
    publish(w, MD_STATUS_PLAYING, MD_CAN_NEXT | MD_CAN_STOP | MD_CAN_PLAYPAUSE, 3725, 4000, longTitle.c_str());
    w->SlaveStatusQuery();
    EXPECT_EQ(statusItem(w, 2), " 62:05");
    EXPECT_EQ(statusItem(w, 3), QString(255, 't'));
    EXPECT_EQ(w->shownTitle().size(), 255);
    const std::map<std::string, bool> enabled = {{"Play/Pause", true}, {"Stop", true}, {"Eject", false},
                                                 {"Prev", false},      {"Next", true}, {"Fwd", false},
                                                 {"Bwd", false}};
    for (const auto &[name, on] : enabled)
        EXPECT_EQ(w->findChild<QPushButton *>(QString::fromStdString(name))->isEnabled(), on) << name;

    // A slave of status 0 has no title to show.
    publish(w, 0, 0x1af, 59, 4000, "Other");
    w->SlaveStatusQuery();
    EXPECT_EQ(statusItem(w, 3), QString(255, 't'));
    EXPECT_EQ(statusItem(w, 2), "  0:59");
    for (const char *name : {"Prev", "Next", "Fwd", "Bwd", "Play/Pause", "Eject", "Stop"})
        EXPECT_TRUE(w->findChild<QPushButton *>(name)->isEnabled()) << name;
}

TEST_F(KfolioTest, ATitleIsShownAsPlainText) {
    // Any slave writes the title: markup in it must not style the window.
    // Nor may a long one make the window grow.
    KFolioWin *w = newWindow();
    QCoreApplication::processEvents();
    const QSize before = w->size();
    const char *const title = "<h1>Big</h1><font color=red>red</font>";
    publish(w, MD_STATUS_PLAYING, 0x1af, 1, 100, title);
    w->SlaveStatusQuery();
    QCoreApplication::processEvents();
    auto *item = w->findChild<QLabel *>(QStringLiteral("status3"));
    EXPECT_EQ(item->text(), title);
    EXPECT_EQ(item->textFormat(), Qt::PlainText);
    EXPECT_EQ(w->size(), before);
    screenshot(w, "title-as-plain-text");
}

// The keys as the real stand-in notices them through its own attachment.
TEST_F(KfolioTest, StandInSlaveNoticesEveryKey) {
    KFolioWin *w = newWindow();
    w->launchPlayer("/music/a.wav");
    ASSERT_TRUE(waitForLine("start sonvex -media " + id(w) + " -devnum 0")) << logText();
    // Its state reaches the window.
    ASSERT_TRUE(waitFor([&] {
        w->SlaveStatusQuery();
        return statusItem(w, 1) == "Playing" && statusItem(w, 3) == "Stand-in";
    })) << statusItem(w, 1).toStdString();
    EXPECT_EQ(w->positionSlider()->maximum(), 215);

    w->nextClicked();
    for (int tick = 0; tick < 10; tick++)
        w->TimerFunctions();
    w->nextReleased();
    EXPECT_TRUE(waitForLine("next=6")) << logText();
    w->playClicked();
    EXPECT_TRUE(waitForLine("pause=1")) << logText();
    w->playClicked();
    EXPECT_TRUE(waitForLine("pause=0")) << logText();
    EXPECT_TRUE(waitForLine("playpause=1")) << logText();
    w->positionSlider()->setValue(100);
    EXPECT_TRUE(waitForLine("posreq=1 position=100")) << logText();
    EXPECT_TRUE(w->stopPlayer());
    EXPECT_TRUE(waitForLine("exit")) << logText();
    w->SlaveStatusQuery();
    EXPECT_EQ(statusItem(w, 1), "Exited");
}

}  // namespace
