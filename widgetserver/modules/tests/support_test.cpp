// The shared module code: byte-exact texts, class tests by the protocol's
// class names, outgoing records and the parent-widget rule of createWidget.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <functional>
#include <memory>
#include <random>

#include "chatlists.h"
#include "pwidget.h"
#include "tabdialog.h"
#include "wsxsupport.h"

namespace {

// Checks the helpers the modules share by calling them directly: client bytes go through wsxText
// to a QString and back through wsxBytes, protocol class names go to wsxInherits, and outgoing
// records are built with TevoOutgoing and read back field by field. Tests that build widgets call
// app() first, because Qt needs a QApplication before any QWidget. The first call creates it and
// later tests share it; argc and argv are static because QApplication keeps referring to them.
QApplication *app() {
    static int argc = 1;
    static char name[] = "support_test";
    static char *argv[] = {name, nullptr};
    // Qt picks its platform while the application is constructed, so the default must be set
    // before that; a value already in the environment wins.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication *a = new QApplication(argc, argv);
    return a;
}

QByteArray bytes(const char *s, int n) { return QByteArray(s, n); }
// For string literals only: sizeof counts the closing NUL, hence the minus one, and unlike strlen
// it does not stop at an inner NUL, so B("a\0b") has 3 bytes.
#define B(s) bytes(s, int(sizeof(s) - 1))

// Appends unit by unit without validation, so that unpaired surrogates such as 0xDCE9 reach the
// expected value intact.
QString u16(std::initializer_list<ushort> units) {
    QString s;
    for (ushort u : units)
        s.append(QChar(u));
    return s;
}

struct TextCase {
    const char *what;
    QByteArray in;
    // A byte that is no part of valid UTF-8 is expected as 0xDC00 plus its value: 0xE9 becomes
    // 0xDCE9.
    QString shown;
};

TEST(WsxText, ValidUtf8ReadsAsTextAndOtherBytesAsEscapes) {
    // Valid sequences decode as usual: F0 9F 98 80 is U+1F600, so the pair is 0xD83D, 0xDE00.
    // Invalid ones are escaped byte by byte. Encoded surrogates must count as invalid: were ED B2
    // 80 decoded to 0xDC80, it could not be told from the escape of a lone byte 0x80.
    const TextCase cases[] = {
        {"empty", B(""), QString()},
        {"ascii", B("hello"), QStringLiteral("hello")},
        {"nul inside", B("a\0b"), u16({'a', 0, 'b'})},
        {"two-byte", B("h\xc3\xa9"), u16({'h', 0xE9})},
        {"three-byte", B("\xe2\x82\xac"), u16({0x20AC})},
        {"four-byte", B("\xf0\x9f\x98\x80"), u16({0xD83D, 0xDE00})},
        {"latin-1", B("\xe9t\xe9"), u16({0xDCE9, 't', 0xDCE9})},
        {"overlong slash", B("\xc0\xaf"), u16({0xDCC0, 0xDCAF})},
        {"overlong three-byte", B("\xe0\x80\xaf"), u16({0xDCE0, 0xDC80, 0xDCAF})},
        {"encoded surrogate", B("\xed\xa0\x80"), u16({0xDCED, 0xDCA0, 0xDC80})},
        {"above U+10FFFF", B("\xf4\x90\x80\x80"), u16({0xDCF4, 0xDC90, 0xDC80, 0xDC80})},
        {"truncated at end", B("x\xe2\x82"), u16({'x', 0xDCE2, 0xDC82})},
        {"truncated then ascii", B("\xe2\x82x"), u16({0xDCE2, 0xDC82, 'x'})},
        {"lone continuation", B("\x80"), u16({0xDC80})},
        {"ff fe", B("\xff\xfe"), u16({0xDCFF, 0xDCFE})},
        {"largest code point", B("\xf4\x8f\xbf\xbf"), u16({0xDBFF, 0xDFFF})},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.what);
        QString shown = wsxText(c.in.constData(), c.in.size());
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(wsxBytes(shown), c.in);
    }
}

TEST(WsxText, EveryByteSequenceComesBackUnchanged) {
    // All two-byte inputs, then random longer ones biased to high bytes.
    for (int i = 0; i < 0x10000; i++) {
        // The two bytes are the halves of i: 0xC3A9 gives one valid character, 0xA9C3 a stray
        // continuation byte followed by a cut sequence.
        char two[2] = {char(i >> 8), char(i & 0xFF)};
        ASSERT_EQ(wsxBytes(wsxText(two, 2)), QByteArray(two, 2)) << i;
    }
    // The fixed seed yields the same inputs on every run, so a failing round can be repeated.
    std::mt19937 random(12);
    for (int round = 0; round < 20000; round++) {
        // Lengths run from 0 to 11, and about two bytes in three fall in 0x80 to 0xFF, where
        // sequences begin, break off and run into each other.
        QByteArray in(int(random() % 12), '\0');
        for (char &c : in)
            c = char(random() % 3 ? 0x80 + random() % 0x80 : random() % 0x80);
        ASSERT_EQ(wsxBytes(wsxText(in.constData(), in.size())), in) << in.toHex().constData();
    }
}

TEST(WsxText, StrayHalvesThatNoByteMadeBecomeReplacementCharacters) {
    // EF BF BD is U+FFFD in UTF-8. A high half without its partner is no byte escape, so it cannot
    // be turned back into a byte.
    EXPECT_EQ(wsxBytes(u16({'a', 0xD800})), B("a\xef\xbf\xbd"));
    // 0xDC41 would be the escape of 0x41, but ASCII bytes are not escaped. The expected literal is
    // split because a hex escape would swallow the b as another digit.
    EXPECT_EQ(wsxBytes(u16({0xDC41, 'b'})), B("\xef\xbf\xbd" "b"));
    // In the wrong order the halves form no pair, so each is replaced by itself.
    EXPECT_EQ(wsxBytes(u16({0xDE00, 0xD83D})), B("\xef\xbf\xbd\xef\xbf\xbd"));
}

TEST(WsxText, MessagesWithoutUsableTextReadAsEmpty) {
    char text[] = "abc";
    const TevoMessage cases[] = {
        {0, 1, 1, 0, 0, nullptr},
        {0, 1, 1, 0, 5, nullptr},  // a size without bytes
        {0, 1, 1, 0, -3, text},
        {0, 1, 1, 0, 0, text},
    };
    for (const TevoMessage &m : cases)
        EXPECT_TRUE(wsxText(&m).isEmpty()) << m.textSize;
    EXPECT_TRUE(wsxText(nullptr).isEmpty());
    TevoMessage two{0, 1, 1, 0, 2, text};
    // The size ends the text, not the NUL: 2 of the 3 letters are read.
    EXPECT_EQ(wsxText(&two), QStringLiteral("ab"));
}

TEST(WsxPrintable, ControlsBytesThatAreNoUtf8AndBackslashesBecomeEscapes) {
    const struct {
        QByteArray in, shown;
    } cases[] = {
        {B("plain text 123"), B("plain text 123")},
        {B("a\rb\nc\td\x1b[2J\x07\x7f"), B("a\\x0db\\x0ac\\x09d\\x1b[2J\\x07\\x7f")},
        {B("a\0b"), B("a\\x00b")},
        {B("c:\\x1b"), B("c:\\\\x1b")},                                     // no fake escape
        {B("gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80"), B("gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80")},
        {B("\xc2\x9b" "31m\xc2\x85\xc2\xa0"), B("\\xc2\\x9b" "31m\\xc2\\x85\xc2\xa0")},  // C1 controls; NBSP is text
        {B("\x9b\xff\xc3"), B("\\x9b\\xff\\xc3")},                         // stray bytes, a cut sequence
        {B("\xc0\xaf\xed\xa0\x80"), B("\\xc0\\xaf\\xed\\xa0\\x80")},       // overlong, a surrogate
    };
    for (const auto &c : cases)
        EXPECT_EQ(wsxPrintable(c.in.constData(), c.in.size()), c.shown) << c.in.toHex().constData();
    // A null pointer is not read even when the size claims 4 bytes, and a size of zero or less
    // gives an empty result.
    EXPECT_TRUE(wsxPrintable(nullptr, 4).isEmpty());
    EXPECT_TRUE(wsxPrintable("abc", 0).isEmpty());
    EXPECT_TRUE(wsxPrintable("abc", -1).isEmpty());
}

// Whatever the bytes, what comes out steers no terminal: no C0 control, no
// DEL, no C1 control, and valid UTF-8 throughout.
TEST(WsxPrintable, NoPairOfBytesLeavesAControlOrInvalidText) {
    for (int i = 0; i < 0x10000; i++) {
        const char two[] = {char(i >> 8), char(i & 0xFF)};
        const QByteArray shown = wsxPrintable(two, 2);
        // The byte must be unsigned: where char is signed, those from 0x80 up would be negative
        // and fail the lower bound.
        for (unsigned char c : shown)
            ASSERT_TRUE(c >= 0x20 && c != 0x7F) << i;
        // On invalid input the two decoders differ, wsxText giving escapes and fromUtf8
        // replacement characters, so equality shows that the output is valid UTF-8.
        ASSERT_EQ(wsxText(shown.constData(), shown.size()), QString::fromUtf8(shown)) << i;
        // C1 controls are looked for in decoded characters, since the same byte values occur
        // inside printable ones, such as 0x82 in the euro sign E2 82 AC.
        for (QChar ch : QString::fromUtf8(shown))
            ASSERT_FALSE(ch.unicode() >= 0x80 && ch.unicode() < 0xA0) << i;
    }
}

TEST(TevoOutgoing, RepliesNegateTheCommandAndCopyTheWindowId) {
    char text[] = "req";
    // The header and intArg are nonzero and differ from what the reply should hold, so a field
    // wrongly copied from the request would show.
    TevoMessage request{77, 1100, 42, 9, 3, text};
    TevoOutgoing plain = TevoOutgoing::reply(&request, 50);
    const TevoMessage &m = *plain.message();
    EXPECT_EQ(m.header, 0u);
    EXPECT_EQ(m.command, -1100);
    EXPECT_EQ(m.windowId, 42);
    EXPECT_EQ(m.intArg, 50);
    EXPECT_EQ(m.textSize, 0);
    EXPECT_EQ(m.cArg, nullptr);

    TevoOutgoing withText = TevoOutgoing::reply(&request, 1, B("a\0\xff"));
    const TevoMessage &t = *withText.message();
    ASSERT_NE(t.cArg, nullptr);
    // The reply's text must lie in a buffer of its own, not in the request's.
    EXPECT_NE(t.cArg, text);
    EXPECT_EQ(t.textSize, 3);
    // Reads one byte past textSize on purpose: the NUL follows the 3 counted bytes and is not
    // counted itself.
    EXPECT_EQ(QByteArray(t.cArg, 4), B("a\0\xff\0"));

    // A text that is given but empty still gets a block holding the NUL, unlike the reply without
    // text above, whose cArg is null.
    TevoOutgoing empty(-1215, 3, 0, QByteArray());
    EXPECT_NE(empty.message()->cArg, nullptr);
    EXPECT_EQ(empty.message()->textSize, 0);
    EXPECT_EQ(empty.message()->cArg[0], '\0');

    TevoOutgoing bare(-2203, 4, 0, B("/tmp/x"), TevoOutgoing::WithoutNul);
    EXPECT_EQ(bare.message()->textSize, 6);
    // Only the 6 counted bytes may be read here, because no NUL follows them.
    EXPECT_EQ(QByteArray(bare.message()->cArg, 6), B("/tmp/x"));
}

struct ClassCase {
    const char *className;
    // A factory rather than an object, so that each row gets a fresh instance, made only once the
    // application exists.
    std::function<QObject *()> make;
    const char *qt1Class;
    bool passes;
};

TEST(WsxInherits, ProtocolClassNamesMapToTheQt5Classes) {
    app();
    auto frame = [] { return new QFrame; };
    auto label = [] { return new QLabel; };
    auto menu = [] { return new QMenu; };
    auto widget = [] { return new QWidget; };
    auto list = [] { return new QListWidget; };
    auto table = [] { return new QTableView; };
    auto push = [] { return new QPushButton; };
    auto check = [] { return new QCheckBox; };
    auto nicks = [] { return new aListBox; };
    auto object = [] { return new QObject; };
    auto tabDialog = [] { return new WsxTabDialog; };
    auto dialog = [] { return new QDialog; };
    auto tabs = [] { return new QTabWidget; };
    // The names mean Qt 1's classes, so plain Qt 5 inheritance would not do: QListWidget and QMenu
    // do not derive from Qt 5's QTableView, yet both must pass under that name.
    const ClassCase cases[] = {
        {"QFrame", frame, "QFrame", true},
        {"QLabel", label, "QFrame", true},
        {"QMenu", menu, "QFrame", true},  // Qt 1's popup menu was a frame
        {"QListWidget", list, "QFrame", true},
        {"QWidget", widget, "QFrame", false},
        {"QPushButton", push, "QFrame", false},
        {"QListWidget", list, "QTableView", true},
        {"QTableView", table, "QTableView", true},
        {"QMenu", menu, "QTableView", true},
        {"aListBox", nicks, "QTableView", true},
        {"QFrame", frame, "QTableView", false},
        {"QLabel", label, "QTableView", false},
        {"QListWidget", list, "QListBox", true},
        {"aListBox", nicks, "QListBox", true},
        {"QTableView", table, "QListBox", false},
        {"QMenu", menu, "QPopupMenu", true},
        {"QFrame", frame, "QPopupMenu", false},
        {"QPushButton", push, "QButton", true},
        {"QCheckBox", check, "QButton", true},
        {"QPushButton", push, "QPushButton", true},
        {"QCheckBox", check, "QPushButton", false},
        {"aListBox", nicks, "aListBox", true},
        {"QListWidget", list, "aListBox", false},
        {"QObject", object, "QFrame", false},
        {"WsxTabDialog", tabDialog, "QTabDialog", true},  // Qt 5 has none: the server's
        {"QDialog", dialog, "QTabDialog", false},
        {"QTabWidget", tabs, "QTabDialog", false},
    };
    for (const ClassCase &c : cases) {
        std::unique_ptr<QObject> o(c.make());
        EXPECT_EQ(wsxInherits(o.get(), c.qt1Class), c.passes) << c.className << " as " << c.qt1Class;
    }
    EXPECT_FALSE(wsxInherits(nullptr, "QFrame"));
}

TEST(WsxInherits, WhatADerivedModuleAcceptsItsBaseAcceptsToo) {
    // setWidget runs down the class chain storing as it goes; a base that
    // refused what its derived class took would leave the two pointers apart.
    app();
    // Each pair is a class and its base. Neighbours are enough, as the pairs link up: what passes
    // QListBox must pass QTableView, and what passes that must pass QFrame.
    const std::pair<const char *, const char *> chains[] = {
        {"QListBox", "QTableView"}, {"QPopupMenu", "QTableView"}, {"QTableView", "QFrame"},
        {"QPushButton", "QButton"}, {"aListBox", "QListBox"}, {"KRavikListBox", "QListBox"},
    };
    // Every derived name needs a sample that passes it, or its pair is checked against nothing;
    // the QMenu, for instance, serves QPopupMenu. Add a sample along with a new pair.
    std::vector<std::unique_ptr<QObject>> samples;
    samples.emplace_back(new QFrame);
    samples.emplace_back(new QLabel);
    samples.emplace_back(new QMenu);
    samples.emplace_back(new QListWidget);
    samples.emplace_back(new QTableView);
    samples.emplace_back(new QPushButton);
    samples.emplace_back(new QCheckBox);
    samples.emplace_back(new aListBox);
    samples.emplace_back(new KRavikListBox);
    for (const auto &[derived, base] : chains)
        for (const auto &o : samples) {
            if (wsxInherits(o.get(), derived)) {
                EXPECT_TRUE(wsxInherits(o.get(), base))
                    << o->metaObject()->className() << " passes " << derived << " but not " << base;
            }
        }
}

TEST(WsxParentWidget, OnlyAParentWithAWidgetGivesOne) {
    app();
    widgetId id{5, 1};
    PWidget withWidget;
    QFrame frame;
    withWidget.setWidget(&frame);
    PWidget without;
    PObject objectOnly;
    QObject plain;
    objectOnly.setWidget(&plain);

    WidgetCreateArgs args{nullptr, &id, nullptr, nullptr, nullptr};
    EXPECT_EQ(wsxParentWidget(&args), nullptr);
    args.parent = &withWidget;
    EXPECT_EQ(wsxParentWidget(&args), &frame);
    args.parent = &without;
    EXPECT_EQ(wsxParentWidget(&args), nullptr);
    args.parent = &objectOnly;  // its object is no widget
    EXPECT_EQ(wsxParentWidget(&args), nullptr);
    // frame and plain are declared after their P-objects and so are destroyed before them; letting
    // go here leaves no P-object holding a stack object at the end.
    withWidget.setWidget(nullptr);
    objectOnly.setWidget(nullptr);
}

TEST(WsxAdopt, OnlyAnObjectOfTheWrappedClassIsAdoptedAndThenStaysTheServers) {
    app();
    widgetId id{5, 1};
    QListWidget list;
    QFrame frame;
    WidgetCreateArgs args{nullptr, &id, nullptr, nullptr, &frame};
    PWidget p;
    // A refused object yields null and leaves ownWidget true, just as when none was offered.
    EXPECT_EQ(wsxAdopt(&p, &args, "QListBox"), nullptr);
    EXPECT_TRUE(p.ownWidget);
    args.fetchedObject = &list;
    EXPECT_EQ(wsxAdopt(&p, &args, "QListBox"), &list);
    EXPECT_FALSE(p.ownWidget);
    args.fetchedObject = nullptr;
    // A fresh P-object is needed, since p's ownWidget is already false and would hide whether a
    // null fetchedObject leaves the flag alone.
    PWidget q;
    EXPECT_EQ(wsxAdopt(&q, &args, "QListBox"), nullptr);
    EXPECT_TRUE(q.ownWidget);
}

// The handlers differ only in the intArg they reply with, which tells the test which row was run.
struct Counter {
    TevoOutgoing first(const TevoMessage *m) { return TevoOutgoing::reply(m, 1); }
    TevoOutgoing second(const TevoMessage *m) { return TevoOutgoing::reply(m, 2); }
};

TEST(WsxFindCommand, FindsTheRowOfARequestNumberOrNone) {
    static const WsxCommand<Counter> table[] = {{1600, &Counter::first}, {1605, &Counter::second}};
    Counter c;
    TevoMessage m{0, 1605, 3, 0, 0, nullptr};
    const WsxCommand<Counter> *row = wsxFindCommand(table, 1605);
    ASSERT_NE(row, nullptr);
    // The arrow binds tighter than the member-pointer operator, so run is fetched from the row
    // first and then called on c.
    EXPECT_EQ((c.*row->run)(&m).message()->intArg, 2);
    EXPECT_EQ(wsxFindCommand(table, 1610), nullptr);
    // The number must match with its sign: 1600 is in the table, but the number of its reply is
    // not a request.
    EXPECT_EQ(wsxFindCommand(table, -1600), nullptr);
}

TEST(TevoCommandTable, RepliesNegateTheRequestExceptWhereTheProtocolSaysOtherwise) {
    for (const TevoCommandRow &row : tevoCommandTable) {
        // Events answer no request, so they leave the loop before the checks on sign and answer,
        // which hold for requests only.
        if (row.isEvent) {
            EXPECT_EQ(row.answer, 0) << row.number;
            continue;
        }
        EXPECT_GT(row.number, 0) << row.name;
        // These two requests are answered under their own positive number instead of the negated
        // one.
        bool ownNumber = row.number == WS_PROGRESS_SET_FIRST_TEXT || row.number == WS_PROGRESS_SET_SECOND_TEXT;
        if (ownNumber)
            EXPECT_EQ(row.answer, row.number);
        else if (row.number == WS_WIDGET_SHOW)
            EXPECT_EQ(row.answer, WS_FILEDIALOG_SELECTED);
        else
            EXPECT_EQ(row.answer, -row.number) << row.name;
    }
    // Stops the test on null, because the next line dereferences the result.
    ASSERT_NE(tevoFindCommand(1100), nullptr);
    EXPECT_STREQ(tevoFindCommand(1100)->name, "WS_FRAME_SET_STYLE");
    // 1101 directly follows an existing number, so this shows that the lookup is exact and does
    // not settle for a neighbour.
    EXPECT_EQ(tevoFindCommand(1101), nullptr);
}

}  // namespace
