// The battery monitor on Qt's offscreen platform: readings of an APM state
// file changed between polls, the icon and its charge fill, HaveTime, the
// warnings with each of their actions, the menus and tool tips, docking
// settings, and a screenshot.
#include "monitor_fixture.h"

#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QMenu>
#include <QTest>
#include <climits>

namespace {

// --- The charge fill -------------------------------------------------------

struct FillRow {
    const char *name;
    QImage::Format format;
    int width, height;
    int white;  // pure white pixels, the others black
    // Charge as the monitor would pass it; -1 stands for an unknown charge and must paint nothing,
    // like 0.
    int percent;
    // Number of pixels expected to turn red, which is also what fillCharge returns: white *
    // percent / 100, rounded down.
    int painted;
};

// Lets gtest name the row in a failure message instead of dumping the struct's bytes.
void PrintTo(const FillRow &r, std::ostream *os) { *os << r.name; }

// Builds a black picture whose first pixels, counted row by row from the top left, are white. With
// width 8 and 20 white pixels, rows 0 and 1 are white and row 2 is white up to x = 3.
QImage picture(QImage::Format format, int width, int height, int white) {
    if (format == QImage::Format_Indexed8) {
        QImage image(width, height, QImage::Format_Indexed8);
        // The table has to be in place before any pixel is set, because an indexed image stores
        // table positions: 0 is black and 1 is white.
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        image.fill(0);
        for (int i = 0; i < white; i++)
            image.setPixel(i % width, i / width, 1);
        return image;
    }
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::black);
    for (int i = 0; i < white; i++)
        image.setPixel(i % width, i / width, 0xffffffff);
    if (format == QImage::Format_ARGB32)
        return image;
    // Black and white come through the conversion to the other formats unchanged, so the number of
    // pure white pixels still equals the argument.
    return image.convertToFormat(format);
}

// The rows pin the rounding as well as the formats: 7 white pixels at 50 give 3, not 4, and a
// single white pixel at 99 gives 0, so the last pixel is painted at 100 alone.
const FillRow fillRows[] = {
    {"full at 100", QImage::Format_ARGB32, 10, 10, 100, 100, 100},
    {"99 of 100", QImage::Format_ARGB32, 10, 10, 100, 99, 99},
    {"half of 7", QImage::Format_RGB32, 7, 1, 7, 50, 3},
    {"nothing at 0", QImage::Format_ARGB32, 4, 4, 16, 0, 0},
    {"nothing unknown", QImage::Format_ARGB32, 4, 4, 16, -1, 0},
    {"no white pixels", QImage::Format_ARGB32, 4, 4, 0, 100, 0},
    {"one white pixel at 99", QImage::Format_ARGB32, 4, 4, 1, 99, 0},
    {"colour table", QImage::Format_Indexed8, 8, 4, 20, 50, 10},
    {"two colours", QImage::Format_Mono, 8, 4, 32, 75, 24},
    {"16-bit", QImage::Format_RGB16, 4, 4, 16, 100, 16},
};

// Carries one FillRow into each run of the test below; no set-up is needed, as fillCharge works on
// a plain image.
class ChargeFill : public testing::TestWithParam<FillRow> {};

// Counts red and white after the fill. The two counts together show that each painted pixel was a
// white one: paint on a black pixel would give the right red count but leave too many white ones.
TEST_P(ChargeFill, PaintsItsShareOfTheWhitePixelsRed) {
    const FillRow &r = GetParam();
    QImage image = picture(r.format, r.width, r.height, r.white);
    // Taken before the call, because fillCharge changes the image in place and may extend its
    // colour table.
    const int colours = image.colorCount();
    EXPECT_EQ(fillCharge(image, r.percent), r.painted);
    int red = 0, white = 0;
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++) {
            // pixel() gives a full ARGB value whatever the format, so one comparison serves them
            // all; here the alpha must be opaque too, while the white count ignores it.
            red += image.pixel(x, y) == 0xffff0000;
            white += (image.pixel(x, y) & 0xffffff) == 0xffffff;
        }
    EXPECT_EQ(red, r.painted);
    EXPECT_EQ(white, r.white - r.painted);
    // The table is checked just where something was painted; a fill of 0 pixels makes no promise
    // about the format or the colours.
    if (r.painted > 0 && (r.format == QImage::Format_Indexed8 || r.format == QImage::Format_Mono)) {
        // One colour more, red, and the painted pixels use its index.
        ASSERT_EQ(image.format(), QImage::Format_Indexed8);
        // Two colours before the fill give three after it, with red at index 2. A two-colour image
        // has one bit a pixel and no room for a third index, hence the Indexed8 format required
        // above.
        EXPECT_EQ(image.colorCount(), std::max(colours, 2) + 1);
        EXPECT_EQ(image.color(image.colorCount() - 1), qRgb(255, 0, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ChargeFill, testing::ValuesIn(fillRows));

// Nine white pixels at 50 make 4.5, rounded down to 4. The bottom row takes three of them and the
// fourth is the leftmost pixel of the middle row, so the fill rises like a level.
TEST(ChargeFillOrder, FromTheBottomRowUpEachRowFromTheLeft) {
    QImage image = picture(QImage::Format_ARGB32, 3, 3, 9);
    EXPECT_EQ(fillCharge(image, 50), 4);
    const QRgb r = 0xffff0000, w = 0xffffffff;
    // Written as the picture looks, top row first, and so indexed by y before x, the reverse of
    // pixel(x, y).
    const QRgb expected[3][3] = {{w, w, w}, {r, w, w}, {r, r, r}};
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(image.pixel(x, y), expected[y][x]) << x << "," << y;
}

// An 8-bit index reaches 256 colours, so a full table has no place left for red and the image has
// to leave the indexed format.
TEST(ChargeFillOrder, AFullColourTableIsPaintedInTrueColour) {
    QImage image(16, 16, QImage::Format_Indexed8);
    image.setColorCount(256);
    // Entries 0 to 254 are shades from black to nearly red, 254 being (254, 0, 0). Pure red is not
    // among them, so settling for the nearest entry would fail the exact comparison at the end.
    for (int i = 0; i < 256; i++)
        image.setColor(i, i == 255 ? qRgb(255, 255, 255) : qRgb(i, 0, 0));
    // The ten white pixels are the left part of the top row; half of them is 5, and the first one
    // painted is at (0, 0).
    for (int i = 0; i < 256; i++)
        image.setPixel(i % 16, i / 16, i < 10 ? 255 : 0);
    EXPECT_EQ(fillCharge(image, 50), 5);
    EXPECT_EQ(image.pixel(0, 0), 0xffff0000);
}

// --- Readings ----------------------------------------------------------------

using Monitor = MonitorTest;

// One monitor lives through all the steps, so each step also tests the change from the one before,
// such as the return from an absent APM to a reading. Times round down to whole minutes: 3659
// seconds are 60 minutes and show as 1:00. A missing file, an unreadable line and the flags 0x23
// all end in the same absent state, with charge and time at 0.
TEST_F(Monitor, ReadingsBetweenPollsDriveIconAndToolTip) {
    struct Step {
        const char *name;
        std::function<void(MonitorTest &)> apm;
        int percent, minutes;
        bool present, mains;
        const char *icon;
        const char *tip;
    } steps[] = {
        {"on battery, time unknown", [](MonitorTest &t) { t.onBattery(57, -1); }, 57, -1, true, false,
         "laptop_nocharge.xpm", "Running on batteries - 57% charged"},
        {"time in minutes", [](MonitorTest &t) { t.onBattery(56, 65); }, 56, 65, true, false,
         "laptop_nocharge.xpm", "Running on batteries - 56% charged (1:05 minutes)"},
        {"time in seconds", [](MonitorTest &t) { t.apmText(apmLine(0, 55, 3659, "sec")); }, 55, 60, true, false,
         "laptop_nocharge.xpm", "Running on batteries - 55% charged (1:00 minutes)"},
        {"plugged in", [](MonitorTest &t) { t.onMains(80, -1); }, 80, -1, true, true, "laptop_charge.xpm",
         "Plugged in - 80% charged"},
        {"plugged in, time known", [](MonitorTest &t) { t.onMains(81, 9); }, 81, 9, true, true,
         "laptop_charge.xpm", "Plugged in - 81% charged (0:09 minutes)"},
        {"full", [](MonitorTest &t) { t.onMains(100, 200); }, 100, 200, true, true, "laptop_charge.xpm",
         "Plugged in - fully charged"},
        {"full on battery", [](MonitorTest &t) { t.onBattery(100, -1); }, 100, -1, true, false,
         "laptop_nocharge.xpm", "Running on batteries - 100% charged"},
        {"APM disabled", [](MonitorTest &t) { t.apmText(apmLine(0, 50, 10, "min", 0x23)); }, 0, 0, false, false,
         "laptop_nobattery.xpm", "APM not available"},
        {"back", [](MonitorTest &t) { t.onBattery(40, -1); }, 40, -1, true, false, "laptop_nocharge.xpm",
         "Running on batteries - 40% charged"},
        {"no state file", [](MonitorTest &t) { t.noApm(); }, 0, 0, false, false, "laptop_nobattery.xpm",
         "APM not available"},
        {"garbage", [](MonitorTest &t) { t.apmText("nonsense\n"); }, 0, 0, false, false, "laptop_nobattery.xpm",
         "APM not available"},
    };
    // The constructor already takes a reading, here the 57% written by the fixture's set-up, so
    // the first step repeats a known state.
    KBattery *m = makeMonitor();
    for (const Step &s : steps) {
        // The file has to change before the poll, since checkBatteryNow reads it during the call
        // and the checks below look at the result at once.
        s.apm(*this);
        m->checkBatteryNow();
        EXPECT_EQ(m->chargePercent(), s.percent) << s.name;
        EXPECT_EQ(m->minutesLeft(), s.minutes) << s.name;
        EXPECT_EQ(m->isPresent(), s.present) << s.name;
        EXPECT_EQ(m->isOnMains(), s.mains) << s.name;
        // Compares the file name alone; the directory depends on where the icon search finds it.
        EXPECT_EQ(QFileInfo(m->iconFile()).fileName(), s.icon) << s.name;
        EXPECT_FALSE(m->pixmap(Qt::ReturnByValue).isNull()) << s.name;
        EXPECT_EQ(m->toolTip(), s.tip) << s.name;
    }
}

// The tool tip is rebuilt with the redraw. A new time with the same 57% therefore leaves 0:30
// standing, and the 20 minutes appear once the charge falls to 56.
TEST_F(Monitor, OnlyAChangeOfChargeMainsOrPresenceRedraws) {
    onBattery(57, 30);
    KBattery *m = makeMonitor();
    EXPECT_EQ(m->toolTip(), "Running on batteries - 57% charged (0:30 minutes)");
    onBattery(57, 20);
    m->checkBatteryNow();
    EXPECT_EQ(m->toolTip(), "Running on batteries - 57% charged (0:30 minutes)");
    onBattery(56, 20);
    m->checkBatteryNow();
    EXPECT_EQ(m->toolTip(), "Running on batteries - 56% charged (0:20 minutes)");
}

TEST_F(Monitor, ChargeFillShowsOnTheIcon) {
    // kvoltline's own not-charging icon has white pixels to fill.
    auto redPixels = [](const QPixmap &p) {
        // Alpha is masked out, so the count does not depend on how the pixmap stores transparency.
        QImage i = p.toImage();
        int n = 0;
        for (int y = 0; y < i.height(); y++)
            for (int x = 0; x < i.width(); x++)
                n += (i.pixel(x, y) & 0xffffff) == 0xff0000;
        return n;
    };
    // The count at 100% is the icon's number of white pixels and serves as the measure for the
    // other levels, so the test holds no number taken from the drawing itself.
    onBattery(100, -1);
    KBattery *m = makeMonitor();
    const int full = redPixels(m->pixmap(Qt::ReturnByValue));
    EXPECT_GT(full, 0);
    onBattery(50, -1);
    m->checkBatteryNow();
    // Integer division rounds down as the fill does, so an odd number of white pixels matches too.
    EXPECT_EQ(redPixels(m->pixmap(Qt::ReturnByValue)), full / 2);
    onBattery(0, -1);
    m->checkBatteryNow();
    EXPECT_EQ(redPixels(m->pixmap(Qt::ReturnByValue)), 0);
}

// The files are laid out to show the order of the search: laptop_charge.xpm exists in mini/ and
// with the mini- prefix, and mini/ wins; laptop_nocharge.xpm has the prefixed form alone, which is
// then taken. Enable=false counts as undocked even with Docked=true.
TEST_F(Monitor, IconSearchTakesTheSmallVariantsOnlyWhenDocked) {
    const QString icons = dir.path() + "/icons";
    QImage small(8, 8, QImage::Format_ARGB32), big(32, 32, QImage::Format_ARGB32);
    small.fill(Qt::white);
    big.fill(Qt::white);
    QDir().mkpath(icons + "/mini");
    ASSERT_TRUE(big.save(icons + "/laptop_nocharge.xpm", "XPM"));
    ASSERT_TRUE(small.save(icons + "/mini-laptop_nocharge.xpm", "XPM"));
    ASSERT_TRUE(big.save(icons + "/laptop_charge.xpm", "XPM"));
    ASSERT_TRUE(small.save(icons + "/mini/laptop_charge.xpm", "XPM"));
    ASSERT_TRUE(small.save(icons + "/mini-laptop_charge.xpm", "XPM"));
    qputenv("KDESK_ICON_PATH", icons.toLocal8Bit());
    struct {
        const char *rc;
        bool mains;
        const char *file;
    } rows[] = {
        {"[BatteryDefault]\nEnable=true\nDocked=true\n", false, "/mini-laptop_nocharge.xpm"},
        {"[BatteryDefault]\nEnable=true\nDocked=true\n", true, "/mini/laptop_charge.xpm"},
        {"[BatteryDefault]\nEnable=false\nDocked=true\n", false, "/laptop_nocharge.xpm"},
        {"[BatteryDefault]\nEnable=false\n", true, "/laptop_charge.xpm"},
    };
    for (const auto &r : rows) {
        start(r.rc);
        // The reading comes before makeMonitor because the constructor picks its icon from it.
        r.mains ? onMains(50, -1) : onBattery(50, -1);
        KBattery *m = makeMonitor();
        EXPECT_EQ(m->iconFile(), icons + r.file) << r.rc;
        // The small files are 8 pixels wide and the big ones 32, so the width shows that the
        // picture itself came from the file named by iconFile.
        EXPECT_EQ(m->pixmap(Qt::ReturnByValue).width(), QString(r.file).contains("mini") ? 8 : 32) << r.rc;
    }
    // A name found nowhere leaves an empty picture.
    start("[BatteryDefault]\nNoChargePixmap=no-such-icon.xpm\n");
    onBattery(50, -1);
    EXPECT_TRUE(makeMonitor()->pixmap(Qt::ReturnByValue).isNull());
    // The environment belongs to the whole process; left set, it would point later tests at a
    // directory that is removed with this one.
    qunsetenv("KDESK_ICON_PATH");
}

// The longer side sets the scale: 1600 becomes 48, a factor of 0.03, and 1200 becomes 36, which
// keeps the proportions.
TEST_F(Monitor, AHugePictureIsShownAtTheLargestIconSize) {
    // A photograph of 1600 x 1200 picked as the not-charging icon: the
    // monitor shows it at 48 x 36, with its charge fill.
    const QString huge = dir.path() + "/huge.png";
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(Qt::white);
    ASSERT_TRUE(photo.save(huge));
    for (const char *docked : {"true", "false"}) {
        start(("[BatteryDefault]\nEnable=true\nDocked=" + QString(docked) + "\nNoChargePixmap=" + huge + "\n")
                  .toLocal8Bit()
                  .constData());
        onBattery(50, -1);
        KBattery *m = makeMonitor();
        const QImage shown = m->pixmap(Qt::ReturnByValue).toImage();
        EXPECT_EQ(shown.size(), QSize(48, 36)) << docked;
        // The window's fixed size (a shown one takes it when the platform
        // gets round to it).
        EXPECT_EQ(m->minimumSize(), QSize(48, 36)) << docked;
        // Equal minimum and maximum sizes are how Qt expresses a fixed size.
        EXPECT_EQ(m->maximumSize(), QSize(48, 36)) << docked;
        int red = 0;
        for (int y = 0; y < shown.height(); y++)
            for (int x = 0; x < shown.width(); x++)
                red += (shown.pixel(x, y) & 0xffffff) == 0xff0000;
        // Half of the 1728 pixels of the reduced picture, 864, are pure red; the fill is thus
        // measured on the shown size and not on the photograph's.
        EXPECT_EQ(red, 48 * 36 / 2) << docked;
    }
}

// The first reading on battery decides for good. A later unknown time does not take back a 1, a
// later known time does not raise a 0, and a known time read on mains does not count, so the third
// row waits for the battery reading and stores 0.
TEST_F(Monitor, HaveTimeIsStoredOnceOnTheFirstReadingOnBattery) {
    struct {
        const char *name;
        std::function<void(MonitorTest &)> first, later;
        const char *stored;
    } rows[] = {
        {"time known", [](MonitorTest &t) { t.onBattery(50, 30); }, [](MonitorTest &t) { t.onBattery(49, -1); },
         "1"},
        {"time unknown", [](MonitorTest &t) { t.onBattery(50, -1); }, [](MonitorTest &t) { t.onBattery(49, 30); },
         "0"},
        {"on mains first", [](MonitorTest &t) { t.onMains(50, 30); }, [](MonitorTest &t) { t.onBattery(49, -1); },
         "0"},
    };
    for (const auto &r : rows) {
        // Rewriting the file drops the HaveTime stored by the previous row; with it in place the
        // next monitor would have nothing to decide.
        start("[BatteryLow]\nNotify=false\n[BatteryCritical]\nNotify=false\n");
        r.first(*this);
        KBattery *m = makeMonitor();
        r.later(*this);
        m->checkBatteryNow();
        // stored() opens the file afresh, so the value must have been written to disk and not just
        // set in memory. It belongs to the low group alone.
        EXPECT_EQ(stored("BatteryLow").value("HaveTime"), r.stored) << r.name;
        EXPECT_FALSE(stored("BatteryCritical").contains("HaveTime")) << r.name;
        EXPECT_EQ(QString::number(m->haveTimeValue()), r.stored) << r.name;
    }
}

// --- Warnings ----------------------------------------------------------------

// The low warning beeps, the critical one runs "apm --standby".
const char *const warnLevels = "[BatteryLow]\nNotify=false\nSystemBeep=true\n"
                               "[BatteryCritical]\nNotify=false\nSystemBeep=false\nSuspend=false\nStandby=true\n";

// One poll and what it must cause. A negative ac removes the state file, and the other two numbers
// are then unused; minutes of -1 mean an unknown time.
struct WarnStep {
    int ac, percent, minutes;
    QStringList fired;
};

// A case of the warning table; rc is appended to warnLevels, and its steps run in order on one
// monitor.
struct WarnRow {
    const char *name;
    const char *rc;
    std::vector<WarnStep> steps;
};

void PrintTo(const WarnRow &r, std::ostream *os) { *os << r.name; }

// These lists must stay above warnRows: objects in one source file are built from top to bottom,
// and the rows copy them.
const QStringList low{"beep"}, critical{"--standby"}, none;

// With a known time, minutes are compared with 15 and 5; otherwise percent is. A warning fires
// once until re-armed: after the critical one at 5, a reading of 6 does not re-arm it but 7 does,
// and 16 re-arms the low one. A drop past both levels gives low on one redraw and critical on the
// next. Mains silences warnings but still re-arms them. The percentage moves with the minutes
// because a new time alone causes no redraw.
const WarnRow warnRows[] = {
    {"minutes known",
     "",
     {{0, 90, 30, none},
      {0, 89, 15, low},
      {0, 88, 6, none},
      {0, 87, 5, critical},
      {0, 86, 4, none},
      {0, 85, 6, none},
      {0, 84, 5, none},
      {0, 83, 7, none},
      {0, 82, 5, critical},
      {0, 81, 16, none},
      {0, 80, 15, low}}},
    {"drop below both", "", {{0, 50, -1, none}, {0, 3, -1, low}, {0, 2, -1, critical}, {0, 2, -1, none}}},
    {"minutes unknown though the time was known", "[BatteryLow]\nHaveTime=1\n",
     {{0, 50, -1, none}, {0, 10, -1, none}, {0, 2, -1, none}, {0, 1, 3, low}}},
    {"on mains", "", {{1, 50, -1, none}, {1, 10, -1, none}, {1, 2, -1, none}, {0, 3, -1, low}}},
    {"on mains warned levels re-arm by value", "",
     {{0, 10, -1, low}, {1, 11, -1, none}, {1, 16, -1, none}, {0, 14, -1, low}}},
    {"no APM", "", {{0, 50, -1, none}, {-1, 0, 0, none}, {0, 20, -1, none}}},
    {"triggers below zero warn at the end", "[BatteryLow]\nLowVal=-5\n[BatteryCritical]\nLowVal=-1\n",
     {{0, 50, 10, none}, {0, 49, 1, none}, {0, 48, 0, low}, {0, 47, 0, critical}}},
    // The monitor's start redraws twice: the second pass finds the low
    // warning fired by the first.
    {"triggers beyond an int stand at its edge",
     "[BatteryLow]\nLowVal=99999999999\n[BatteryCritical]\nLowVal=2147483648\n",
     {{0, 90, 600, low + critical}, {0, 89, 600, none}}},
};

// MonitorTest is already a gtest Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class Warnings : public MonitorTest, public testing::WithParamInterface<WarnRow> {};

TEST_P(Warnings, FireAndReArm) {
    const WarnRow &r = GetParam();
    // The row's text may open [BatteryLow] again; KConfig merges groups of the same name, so the
    // row adds its entries to those of warnLevels.
    start((QByteArray(warnLevels) + r.rc).constData());
    bool first = true;
    KBattery *m = nullptr;
    int i = 0;
    for (const WarnStep &s : r.steps) {
        if (s.ac < 0)
            noApm();
        else
            apmText(apmLine(s.ac, s.percent, s.minutes));
        // Clears the log after the state is set and before it is read, so that the events belong
        // to this step alone, including those of the constructor's own reading in the first step.
        forgetEvents();
        if (first)
            m = makeMonitor();
        else
            m->checkBatteryNow();
        first = false;
        EXPECT_EQ(events(), s.fired) << "step " << i;
        i++;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Warnings, testing::ValuesIn(warnRows));

// At 14% with the time unknown the low warning fires on the constructor's reading and goes through
// all its actions. The log proves the order of beep, suspend, standby and notice; the sound and
// the command run on their own and are waited for separately.
TEST_F(Monitor, EveryWarningActionInOrder) {
    const QString marker = dir.path() + "/command ran";
    // A program whose name holds blanks and a semicolon: started as one
    // program, never as a shell command line.
    const QString command = dir.path() + "/warn me; touch pwned";
    // The marker's name holds a blank, hence the quotes inside the script.
    writeScript(command, "touch '" + marker + "'\n");
    start(("[BatteryLow]\nSystemBeep=true\nRunCommand=true\nRunCommandPath=" + command +
           "\nSuspend=true\nStandby=true\nPlaySound=true\nPlaySoundPath=/sounds/low.wav\nNotify=true\n"
           "[BatteryCritical]\nNotify=false\n")
              .toLocal8Bit()
              .constData());
    onBattery(14, -1);
    // Has to run before makeMonitor, whose first reading already opens the notice.
    answerNotices();
    makeMonitor();
    // The sound is started before the notice but not waited for: the
    // player notes it whenever it runs.
    QTRY_VERIFY_WITH_TIMEOUT(events().contains("play /sounds/low.wav"), 60000);
    QStringList inOrder = events();
    inOrder.removeAll("play /sounds/low.wav");
    EXPECT_EQ(inOrder, QStringList({"beep", "--suspend", "--standby", "notice Charge Left: %14"}));
    // The command is started but not waited for, so its marker may appear after the notice is
    // gone.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 60000);
    // A shell would have cut the name at the semicolon and run "touch pwned", leaving that file in
    // the working directory or beside the script.
    EXPECT_FALSE(QFile::exists("pwned"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/pwned"));
}

TEST_F(Monitor, MinutesWarningNoticeAndSkippedActions) {
    // No sound without a player, no command without a path.
    qputenv("KDESK_SOUND_PLAYER", (dir.path() + "/no-player").toLocal8Bit());
    start("[BatteryLow]\nNotify=false\n"
          "[BatteryCritical]\nSystemBeep=false\nSuspend=false\nRunCommand=true\nRunCommandPath=\n"
          "PlaySound=true\nPlaySoundPath=/sounds/critical.wav\nNotify=true\n");
    // A known time on the first battery reading makes the warnings count minutes, so the notice
    // below says "Minutes Left" rather than "Charge Left".
    onBattery(50, 20);
    answerNotices();
    KBattery *m = makeMonitor();
    onBattery(49, 15);
    m->checkBatteryNow();
    EXPECT_EQ(events(), QStringList({"beep"}));
    forgetEvents();
    // 4 minutes are below the critical level of 5. The low warning fired at 15 and is still spent,
    // so the notice is the one event left.
    onBattery(48, 4);
    m->checkBatteryNow();
    EXPECT_EQ(events(), QStringList({"notice Minutes Left: 4"}));
}

TEST_F(Monitor, PollingGoesOnWhileANoticeWaits) {
    // Nobody answers the low notice; the next polls still read the battery,
    // and the critical level suspends, stands by and opens a second notice.
    start("[BatteryLow]\nNotify=true\nSystemBeep=false\n"
          "[BatteryCritical]\nNotify=true\nSystemBeep=false\nSuspend=true\nStandby=true\n"
          "[BatteryDefault]\nPoll=1\n");
    // The unknown time makes the levels percentages: 50 is above both, 14 reaches the low one and
    // 5 the critical one.
    onBattery(50, -1);
    makeMonitor();
    forgetEvents();
    auto openNotices = [] {
        QList<QWidget *> open;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->findChild<QLabel *>("left"))
                open << w;
        return open;
    };
    // Number of open notices already dealt with. The timer looks every 10 ms, and comparing with
    // this count makes each new notice act once.
    int seen = 0;
    auto *watch = new QTimer(monitorParent());
    QObject::connect(watch, &QTimer::timeout, [&] {
        const QList<QWidget *> open = openNotices();
        if (open.size() <= seen)
            return;
        seen = open.size();
        for (QWidget *w : open)
            if (w == QApplication::activeModalWidget())
                note("notice " + w->findChild<QLabel *>("left")->text());
        // The first notice stays open while the charge drops to 5; just a poll that still runs
        // behind it can see that and open the second, which ends the loop with 0.
        if (seen == 1)
            onBattery(5, -1);
        else
            QCoreApplication::exit(0);
    });
    watch->start(10);
    // Should the polls stop, the test still ends.
    QTimer::singleShot(30000, monitorParent(), [] { QCoreApplication::exit(1); });
    // Written after the monitor was built, so the low warning can come from nothing but the poll
    // timer inside the event loop.
    onBattery(14, -1);
    const int status = QCoreApplication::exec();
    // The handler holds references to this function's locals, while the timer itself lives until
    // TearDown, so it must stop before the test returns.
    watch->stop();
    for (QWidget *w : openNotices())
        w->findChild<QPushButton *>("continue")->click();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(events(), QStringList({"notice Charge Left: %14", "--suspend", "--standby", "notice Charge Left: %5"}));
}

TEST_F(Monitor, ClosingANoticeWhileHiddenKeepsTheDaemonRunning) {
    // Qt would then end the event loop when the last visible window closes, which with a hidden
    // monitor is the notice. The test passes if the monitor keeps that from happening.
    QApplication::setQuitOnLastWindowClosed(true);
    start("[BatteryLow]\nNotify=true\n[BatteryDefault]\nEnable=false\n");
    KBattery *m = makeMonitor();
    EXPECT_FALSE(m->isVisible());
    answerNotices();
    // Delayed so that the reading, the notice and its closing all happen inside the event loop
    // started below.
    QTimer::singleShot(0, [this, m] {
        onBattery(10, -1);
        m->checkBatteryNow();
        // The notice has come and gone; the loop must still run.
        QTimer::singleShot(50, [] { QCoreApplication::exit(42); });
    });
    // An end caused by a closed window would return 0; 42 can come from the inner timer alone.
    EXPECT_EQ(QCoreApplication::exec(), 42);
    EXPECT_TRUE(events().contains("notice Charge Left: %10"));
}

// Quitting undocks and hides the monitor and switches its enabled state off, but the object goes
// on reading: the fall to 12% still beeps.
TEST_F(Monitor, QuitHidesTheMonitorWhileWarningsGoOn) {
    start("[BatteryLow]\nNotify=false\n[BatteryDefault]\nEnable=true\nDocked=true\n");
    KBattery *m = makeMonitor();
    EXPECT_TRUE(m->isVisible());
    EXPECT_TRUE(m->isDocked());
    m->quit();
    EXPECT_FALSE(m->isVisible());
    EXPECT_FALSE(m->isDocked());
    EXPECT_FALSE(m->monitorEnabled());
    forgetEvents();
    onBattery(12, -1);
    m->checkBatteryNow();
    EXPECT_EQ(events(), QStringList({"beep"}));
}

TEST_F(Monitor, ShownOnlyByDocking) {
    struct {
        const char *rc;
        bool visible, docked;
    } rows[] = {
        {"[BatteryDefault]\nEnable=true\nDocked=true\n", true, true},
        {"[BatteryDefault]\nEnable=true\nDocked=false\n", false, false},
        {"[BatteryDefault]\nEnable=false\nDocked=true\n", false, false},
    };
    // Each row also expects the beep at 12%, so a monitor that is not shown warns all the same.
    for (const auto &r : rows) {
        start((QByteArray("[BatteryLow]\nNotify=false\n") + r.rc).constData());
        onBattery(12, -1);
        forgetEvents();
        KBattery *m = makeMonitor();
        EXPECT_EQ(m->isVisible(), r.visible) << r.rc;
        EXPECT_EQ(m->isDocked(), r.docked) << r.rc;
        EXPECT_EQ(events(), QStringList({"beep"})) << r.rc;
    }
    // Undocked through the menu's action, the monitor stands alone.
    start("[BatteryLow]\nNotify=false\n[BatteryDefault]\nEnable=true\n");
    // Without a Docked entry the monitor starts docked. do_dock is a toggle: the first call turns
    // the icon into a window of its own, the second docks it again.
    KBattery *m = makeMonitor();
    m->do_dock();
    EXPECT_FALSE(m->isDocked());
    EXPECT_TRUE(m->isVisible());
    m->do_dock();
    EXPECT_TRUE(m->isDocked());
    EXPECT_TRUE(m->isVisible());
}

TEST_F(Monitor, PollTimerTakesThePollSetting) {
    start("[BatteryDefault]\nPoll=1\n");
    onBattery(50, -1);
    KBattery *m = makeMonitor();
    EXPECT_EQ(m->pollInterval(), 1);
    // No direct call to checkBatteryNow follows; the waiting macro runs the event loop, and the
    // one-second timer has to do the reading.
    onBattery(40, -1);
    // One poll later the new reading shows.
    QTRY_COMPARE_WITH_TIMEOUT(m->chargePercent(), 40, 60000);
}

TEST_F(Monitor, PollSettingsThatAreNoIntervalGiveTheDefault) {
    // None of them may stop polling (below 0 Qt starts no timer) or poll
    // without a pause (0); one beyond an int stands at its edge.
    const struct {
        const char *poll;
        int seconds;
    } rows[] = {{"-5", 20}, {"-1", 20}, {"0", 20}, {"", 20}, {"x", 20}, {"-99999999999", 20},
                {"7", 7},   {"99999999999", INT_MAX}};
    for (const auto &r : rows) {
        start((QByteArray("[BatteryDefault]\nPoll=") + r.poll + "\n").constData());
        // makeMonitor destroys the previous monitor first, so no timer of an earlier row goes on
        // running.
        EXPECT_EQ(makeMonitor()->pollInterval(), r.seconds) << r.poll;
    }
}

// --- Menus -------------------------------------------------------------------

QStringList menuTexts(QWidget *w) {
    auto *menu = w->findChild<QMenu *>("popup");
    // Returned as a list so that a missing menu shows up as a readable mismatch in the comparison.
    if (!menu)
        return {"no menu"};
    QStringList texts;
    // Separators become "-" and disabled entries get a suffix, so one string list describes order,
    // grouping and state.
    for (QAction *a : menu->actions())
        texts << (a->isSeparator() ? QString("-") : a->text() + (a->isEnabled() ? "" : " (disabled)"));
    return texts;
}

void clickMonitor(KBattery *m, Qt::MouseButton button) {
    // Menus of earlier clicks may still be children of the monitor, and findChild could return one
    // of those instead of the new one.
    for (QMenu *old : m->findChildren<QMenu *>("popup"))
        delete old;
    QTest::mouseClick(m, button);
}

// With a usable apm program "&Suspend..." takes the S as its shortcut and Setup goes without one;
// when the power entries are missing, Setup gets it. The right button opens the actions, the left
// and middle ones the information menu.
TEST_F(Monitor, Menus) {
    struct {
        const char *name;
        std::function<void(MonitorTest &)> setUp;
        Qt::MouseButton button;
        QStringList items;
    } rows[] = {
        {"actions, usable apm", [](MonitorTest &) {}, Qt::RightButton,
         {"&UnDock", "Setup...", "-", "Standby...", "&Suspend...", "-", "-", "&Quit..."}},
        {"actions, no apm program", [](MonitorTest &t) { t.useApm(Apm::Missing); }, Qt::RightButton,
         {"&UnDock", "&Setup...", "-", "-", "&Quit..."}},
        {"information, time unknown", [](MonitorTest &t) { t.onBattery(80, -1); }, Qt::LeftButton,
         {"%80 charged (disabled)", "-", "Not Charging"}},
        {"information, time known", [](MonitorTest &t) { t.onMains(80, 65); }, Qt::MiddleButton,
         {"1:05 minutes left (disabled)", "-", "Charging"}},
        {"information, no APM", [](MonitorTest &t) { t.noApm(); }, Qt::LeftButton, {"APM Manager Not Found"}},
    };
    for (const auto &r : rows) {
        start("[BatteryLow]\nNotify=false\n[BatteryDefault]\nEnable=true\n");
        // Undoes what an earlier row did to the environment; the row's own set-up comes
        // afterwards, and the monitor is built last so that it sees the result.
        useApm(Apm::SetUid);
        onBattery(50, -1);
        r.setUp(*this);
        KBattery *m = makeMonitor();
        clickMonitor(m, r.button);
        EXPECT_EQ(menuTexts(m), r.items) << r.name;
    }
}

TEST_F(Monitor, MenuActions) {
    start("[BatteryLow]\nNotify=false\n[BatteryDefault]\nEnable=true\n");
    KBattery *m = makeMonitor();
    // Opens a fresh menu for each use, since the entries change with the state. The assertion
    // leaves just the lambda, not the test.
    auto trigger = [m](const QString &text) {
        clickMonitor(m, Qt::RightButton);
        auto *menu = m->findChild<QMenu *>("popup");
        ASSERT_NE(menu, nullptr);
        for (QAction *a : menu->actions())
            if (a->text() == text) {
                // Returns right after triggering, without touching the menu again, as the action
                // may have changed it.
                a->trigger();
                return;
            }
        ADD_FAILURE() << "no item " << text.toStdString();
    };
    forgetEvents();
    trigger("Standby...");
    trigger("&Suspend...");
    EXPECT_EQ(events(), QStringList({"--standby", "--suspend"}));
    trigger("&UnDock");
    EXPECT_FALSE(m->isDocked());
    clickMonitor(m, Qt::RightButton);
    EXPECT_EQ(menuTexts(m).first(), "&Dock");
    // Setup starts the control panel found on the search path, not
    // waited for.
    const QByteArray path = qgetenv("PATH");
    // Bears the control panel's name and stands first on the search path below, so it is started
    // in place of an installed one.
    writeScript(dir.path() + "/kvoltline", "echo panel \"$@\" >> '" + log + "'\n");
    qputenv("PATH", dir.path().toLocal8Bit() + ":" + path);
    trigger("Setup...");
    qputenv("PATH", path);
    // The whole line must be "panel", which shows that the panel was started without arguments.
    // The check for an empty list comes first because last() needs an element.
    QTRY_VERIFY_WITH_TIMEOUT(!events().isEmpty() && events().last() == "panel", 60000);
    trigger("&Quit...");
    EXPECT_FALSE(m->isVisible());
}

TEST_F(Monitor, Screenshot) {
    start("[BatteryLow]\nNotify=false\n[BatteryDefault]\nEnable=true\n");
    onBattery(60, 95);
    KBattery *m = makeMonitor();
    screenshot(m, "monitor");
    // The picture is saved just when KVOLTLINE_SCREENSHOTS names a directory; this check gives the
    // test something to prove without it.
    EXPECT_FALSE(m->pixmap(Qt::ReturnByValue).isNull());
}

} // namespace
