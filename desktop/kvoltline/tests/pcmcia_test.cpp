// The PCMCIA page: the card manager's status file as the page shows it.
#include "kvoltline_fixture.h"
#include "pcmciaconfig.h"

#include <QLabel>

namespace {

// Each row holds the bytes of a status file and the text expected in the page's four labels. The
// test writes the bytes to a file, names that file in QN_PCMCIA_STAB, builds the page and looks
// the labels up by object name. The file and the variable have to be in place before the page is
// built, because nothing asks it to read again. A last test covers the page in init mode, which
// has no children and stores nothing.
struct StabRow {
    const char *name;
    QByteArray file;  // null: no status file
    QString heading0, card0, heading1, card1;
};

// Found by googletest through the row's namespace, so a failure shows the row's name and not its
// raw bytes.
void PrintTo(const StabRow &r, std::ostream *os) { *os << r.name; }

// Longer than the 255 characters that the cut row expects to remain.
const QString longName = QString(300, 'n');

const StabRow stabRows[] = {
    {"an empty slot and a card", "Socket 0:   empty\nSocket 1: 3Com 3C589 Ethernet\n0\tnetwork\t3c589_cs\t0\teth0\n",
     "Card 0:", "empty", "Card 1:", "3Com 3C589 Ethernet"},
    {"a first line without a colon", "garbage line\nSocket 1: Modem\n", "Card 0:", "", "Card 1:", "Modem"},
    {"nothing after the colon", "Socket 0:   \nSocket 1:", "Card 0:", "", "Card 1:", ""},
    {"one line", "Socket 0: Disk", "Card 0:", "Disk", "Card 1:", ""},
    {"an empty file", "", "Card 0:", "", "Card 1:", ""},
    {"a long text is cut", "Socket 0: " + longName.toLatin1() + "\nSocket 1: b\n", "Card 0:", QString(255, 'n'),
     "Card 1:", "b"},
    {"byte 255 ends the file", "Socket 0: ab\xff" "c\nSocket 1: d\n", "Card 0:", "ab", "Card 1:", ""},
    {"markup is shown as text", "Socket 0: <b>bold</b>\n", "Card 0:", "<b>bold</b>", "Card 1:", ""},
    {"carriage returns and other control characters show as blanks",
     "Socket 0: Modem\rcard\r\nSocket 1: a\x1b" "b\vc\x7f" "d\xe2\x80\xa8" "e\n",
     "Card 0:", "Modem card ", "Card 1:", "a b c d e"},
    {"no status file", QByteArray(), "No PCMCIA ccontroller detected", "", "", ""},
};

class PcmciaPage : public KvoltlineTest, public testing::WithParamInterface<StabRow> {};

TEST_P(PcmciaPage, ShowsTheTwoSlots) {
    const StabRow &r = GetParam();
    const QString stab = dir.path() + "/stab";
    // An empty array is not null: the "" row still creates a file, of no bytes, and gets both
    // headings, while QByteArray() leaves the path missing and gets the message.
    if (!r.file.isNull()) {
        // The file object ends with this block, which flushes and closes it before the page reads
        // the path.
        QFile f(stab);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(r.file);
    }
    qputenv("QN_PCMCIA_STAB", stab.toLocal8Bit());
    PcmciaConfig page(nullptr, "pcmcia");
    EXPECT_EQ(page.findChild<QLabel *>("heading0")->text(), r.heading0);
    EXPECT_EQ(page.findChild<QLabel *>("card0")->text(), r.card0);
    EXPECT_EQ(page.findChild<QLabel *>("heading1")->text(), r.heading1);
    EXPECT_EQ(page.findChild<QLabel *>("card1")->text(), r.card1);
    bool version = false;
    for (QLabel *l : page.findChildren<QLabel *>())
        version = version || l->text() == "Version: 0.82";
    EXPECT_TRUE(version);
    if (r.file.startsWith("Socket 0:   empty"))
        screenshot(&page, "pcmcia");
    if (r.file.isNull())
        screenshot(&page, "pcmcia-no-controller");
    qunsetenv("QN_PCMCIA_STAB");
}

INSTANTIATE_TEST_SUITE_P(Table, PcmciaPage, testing::ValuesIn(stabRows));

TEST_F(KvoltlineTest, PcmciaPageInInitModeBuildsNothingAndHasNoSettings) {
    PcmciaConfig page(nullptr, nullptr, true);
    EXPECT_TRUE(page.children().isEmpty());
    page.readConfig();
    page.saveConfig();
    page.resetDefaults();
    EXPECT_TRUE(stored("LaptopPower").isEmpty());
}

} // namespace
