// The desktop layer: KDE 1 style entry reading, plain-text translation,
// the icon search and the replaceable file chooser.
#include "kconfigwidget.h"
#include "kdesk.h"
#include "kiconloaderbutton.h"

#include <KConfig>
#include <KLocalizedString>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <climits>
#include <gtest/gtest.h>

namespace {

// Entries are written by one KConfig and read by another, so the values pass through the file and
// are not answered from memory.
TEST(KDeskConfig, EntriesReadAsKde1Did) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/testrc";
    {
        // SimpleConfig keeps the system's and the user's global settings out of the result. The
        // block ends before the reading starts because KConfig writes its changes out when
        // destroyed.
        KConfig c(file, KConfig::SimpleConfig);
        KConfigGroup g(&c, "G");
        for (auto [k, v] : std::initializer_list<std::pair<const char *, const char *>>{
                 {"t1", "true"}, {"t2", "On"}, {"t3", "yes"}, {"t4", "1"}, {"f1", "false"}, {"f2", "maybe"},
                 {"f3", ""}, {"n1", "42"}, {"n2", " 7 "}, {"n3", "abc"}, {"n4", "12abc"}, {"n5", "-3"}})
            g.writeEntry(k, v);
    }
    KConfig c(file, KConfig::SimpleConfig);
    KConfigGroup g(&c, "G");
    // The default is the opposite of what is expected in both loops, so a reader that merely
    // returned its default would fail.
    for (const char *k : {"t1", "t2", "t3", "t4"})
        EXPECT_TRUE(kReadBoolEntry(g, k, false)) << k;
    // An entry that is present but empty or not understood reads as false, even with true as the
    // default; only a missing key gives the default.
    for (const char *k : {"f1", "f2", "f3"})
        EXPECT_FALSE(kReadBoolEntry(g, k, true)) << k;
    EXPECT_TRUE(kReadBoolEntry(g, "missing", true));
    EXPECT_EQ(kReadNumEntry(g, "n1", 5), 42);
    // Blanks around a number are passed over, but "abc" and "12abc" give 0 as a whole: neither the
    // leading 12 nor the default 5 is used.
    EXPECT_EQ(kReadNumEntry(g, "n2", 5), 7);
    EXPECT_EQ(kReadNumEntry(g, "n3", 5), 0);
    EXPECT_EQ(kReadNumEntry(g, "n4", 5), 0);
    EXPECT_EQ(kReadNumEntry(g, "n5", 5), -3);
    EXPECT_EQ(kReadNumEntry(g, "missing", 5), 5);
    EXPECT_EQ(kReadEntry(g, "n3", "d"), "abc");
    EXPECT_EQ(kReadEntry(g, "missing", "d"), "d");
}

// Numbers one past either end are held at that end: "2147483648" gives INT_MAX and "-2147483649"
// gives INT_MIN. The 23-digit row does not fit in 64 bits either, so parsing to a wider integer
// first would not be enough. Text that is no whole number gives 0, however large its digits:
// "99999999999x" is 0, not INT_MAX.
TEST(KDeskConfig, NumbersBeyondAnIntStandAtTheirEdge) {
    // Never 0: a long wait read as 0 would be no wait at all.
    const struct {
        const char *text;
        int value;
    } rows[] = {{"2147483647", INT_MAX},           {"2147483648", INT_MAX},  {"99999999999", INT_MAX},
                {"99999999999999999999999", INT_MAX}, {" +99999999999 ", INT_MAX}, {"-2147483648", INT_MIN},
                {"-2147483649", INT_MIN},          {"-99999999999", INT_MIN}, {"-", 0},
                {"+", 0},                          {"99999999999x", 0},      {"1e10", 0},
                {"--5", 0}};
    for (const auto &r : rows)
        EXPECT_EQ(kTextToInt(QString::fromLatin1(r.text)), r.value) << r.text;
}

TEST(KDeskTranslate, PercentTextsAreLookedUpAsTheyStand) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/de/LC_MESSAGES");
    const QString po = dir.path() + "/de.po";
    FILE *f = fopen(po.toLocal8Bit().constData(), "w");
    ASSERT_NE(f, nullptr);
    // fputs, unlike fprintf, leaves percent signs alone, so "%%%d" reaches the catalogue with all
    // three. The entry with the empty msgid is the catalogue's header and names its character set.
    fputs("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
          "msgid \"Charge Left: %%%d\"\nmsgstr \"Restladung: %%%d\"\n\n"
          "msgid \"Version: \"\nmsgstr \"Fassung: \"\n\n"
          "msgid \"50% %1 done\"\nmsgstr \"50% %1 fertig\"\n", f);
    fclose(f);
    // gettext looks for <directory>/<language>/LC_MESSAGES/<domain>.mo, so the path must agree
    // with the language and domain set below.
    const QString mo = dir.path() + "/de/LC_MESSAGES/kdesktest.mo";
    if (system(("msgfmt -o '" + mo + "' '" + po + "'").toLocal8Bit().constData()) != 0)
        GTEST_SKIP() << "msgfmt (gettext) is not installed";
    // The directory, the language and the domain must all be set before the first lookup.
    KLocalizedString::addDomainLocaleDir("kdesktest", dir.path());
    KLocalizedString::setLanguages({"de"});
    kSetTranslationDomain("kdesktest");
    EXPECT_EQ(kTranslate("Charge Left: %%%d"), "Restladung: %%%d");
    EXPECT_EQ(kTranslate("Version: "), "Fassung: ");
    EXPECT_EQ(kTranslate("50% %1 done"), "50% %1 fertig");
    // Texts without an entry come back unchanged, placeholders included.
    EXPECT_EQ(kTranslate("Minutes Left: %d"), "Minutes Left: %d");
    EXPECT_EQ(kTranslate("Not translated %1"), "Not translated %1");
    // The chosen language holds for the whole process and would otherwise carry over into later
    // tests.
    KLocalizedString::clearLanguages();
}

// In the first row "%%" becomes "%" and "%d" becomes 15, which together give "%15". "%02d" pads 5
// to "05" and "%5d" pads 42 with three blanks. A conversion without an argument stays as written,
// and so do "%n", "%x", "%.3f" and a lone "%", even though an argument is at hand.
TEST(KDeskFormat, ConversionsAndUntrustedText) {
    struct { const char *format; QVariantList args; const char *out; } rows[] = {
        {"Charge Left: %%%d", {15}, "Charge Left: %15"},
        {"Minutes Left: %d", {5}, "Minutes Left: 5"},
        {"%s - %d%% %s (%d:%02d %s)", {"Plugged in", 80, "charged", 1, 5, "minutes"},
         "Plugged in - 80% charged (1:05 minutes)"},
        {"%s and %s", {"one"}, "one and %s"},
        {"%n %x %.3f %", {1}, "%n %x %.3f %"},
        {"%5d|", {42}, "   42|"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(kFormat(r.format, r.args), r.out) << r.format;
}

// The icon lies only in the second directory, so finding it shows that the search goes on past one
// that lacks it.
TEST(KDeskIcons, SearchPathAndButton) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/a");
    QDir().mkpath(dir.path() + "/b");
    QPixmap red(8, 6);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.path() + "/b/test_icon.xpm", "XPM"));
    qputenv("KDESK_ICON_PATH", (dir.path() + "/a:" + dir.path() + "/b").toLocal8Bit());
    // Only the first two entries are compared: the variable's directories come first, and others
    // may follow.
    EXPECT_EQ(kIconSearchPath().mid(0, 2), QStringList({dir.path() + "/a", dir.path() + "/b"}));
    EXPECT_EQ(kIconFile("test_icon.xpm"), dir.path() + "/b/test_icon.xpm");
    EXPECT_EQ(kIconFile("missing.xpm"), QString());
    EXPECT_EQ(kLoadIcon("test_icon.xpm").size(), QSize(8, 6));
    EXPECT_TRUE(kLoadIcon("missing.xpm").isNull());
    // A full path is loaded as it stands.
    EXPECT_EQ(kLoadIcon(dir.path() + "/b/test_icon.xpm").size(), QSize(8, 6));

    KIconLoaderButton button;
    button.setIcon("test_icon.xpm");
    EXPECT_EQ(button.icon(), "test_icon.xpm");
    // The button's own icon() answers the name and hides QPushButton's, so the picture has to be
    // asked for with the class named.
    EXPECT_FALSE(button.QPushButton::icon().isNull());
    // A name that is not found is still remembered, but the picture of the icon before it must not
    // stay on the button.
    button.setIcon("missing.xpm");
    EXPECT_EQ(button.icon(), "missing.xpm");
    EXPECT_TRUE(button.QPushButton::icon().isNull());
    qunsetenv("KDESK_ICON_PATH");
}

TEST(KDeskFiles, ChooserCanBeReplaced) {
    kSetOpenFileChooser([](const KFileRequest &) { return QString("/chosen/file"); });
    EXPECT_EQ(kGetOpenFileName(), "/chosen/file");
    kSetOpenFileChooser(nullptr);
}

// The least a page needs in order to be created; `reads` counts the calls that arrive.
class Page : public KConfigWidget {
public:
    using KConfigWidget::KConfigWidget;
    void readConfig() override { reads++; }
    bool saveConfig() override { return true; }
    void resetDefaults() override {}
    int reads = 0;
};

TEST(KDeskPage, NameAndVirtualOperations) {
    Page p(nullptr, "battery");
    EXPECT_EQ(p.objectName(), "battery");
    // Called through the base class, so the count rises only if readConfig is virtual.
    KConfigWidget &base = p;
    base.readConfig();
    EXPECT_EQ(p.reads, 1);
}

} // namespace
