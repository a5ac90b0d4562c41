// The PCMCIA page.
#include "pcmciaconfig.h"

#include "kdesk.h"
#include "laptopsettings.h"

#include <QGridLayout>
#include <QLabel>
#include <cstdlib>
#include <memory>

const char *pcmciaStabPath() {
    const char *p = std::getenv("QN_PCMCIA_STAB");
    return (p && *p) ? p : "/var/run/stab";
}

namespace {

const int maxCardText = 255;

// A reader of the file in which a byte 255 ends the file, as it ended the
// card manager's own readers.
struct StabReader {
    FILE *f;
    bool ended = false;
    int next() {
        if (ended)
            return EOF;
        int c = std::getc(f);
        if (c == EOF || c == 0xff) {
            ended = true;
            return EOF;
        }
        return c;
    }
};

QByteArray cardText(StabReader &in) {
    int c;
    while ((c = in.next()) != ':')
        if (c == '\n' || c == EOF)
            return QByteArray();
    while ((c = in.next()) == ' ') {
    }
    QByteArray text;
    for (; c != '\n' && c != EOF; c = in.next())
        if (text.size() < maxCardText)
            text += static_cast<char>(c);
    return text;
}

} // namespace

PcmciaCards readPcmciaCards(FILE *stab) {
    StabReader in{stab};
    PcmciaCards cards;
    for (QByteArray &text : cards.card)
        text = cardText(in);
    return cards;
}

PcmciaConfig::PcmciaConfig(QWidget *parent, const char *name, bool init)
    : KConfigWidget(parent, name), guiMode(!init) {
    if (!guiMode)
        return;
    heading0 = new QLabel(this);
    heading1 = new QLabel(this);
    card0 = new QLabel(this);
    card1 = new QLabel(this);
    heading0->setObjectName(QStringLiteral("heading0"));
    heading1->setObjectName(QStringLiteral("heading1"));
    card0->setObjectName(QStringLiteral("card0"));
    card1->setObjectName(QStringLiteral("card1"));
    // The card texts are shown as read, never as rich text.
    card0->setTextFormat(Qt::PlainText);
    card1->setTextFormat(Qt::PlainText);

    std::unique_ptr<FILE, int (*)(FILE *)> stab(std::fopen(pcmciaStabPath(), "r"), std::fclose);
    if (!stab) {
        heading0->setText(kTranslate("No PCMCIA ccontroller detected"));
    } else {
        const PcmciaCards cards = readPcmciaCards(stab.get());
        card0->setText(QString::fromLocal8Bit(cards.card[0]));
        card1->setText(QString::fromLocal8Bit(cards.card[1]));
        heading0->setText(kTranslate("Card 0:"));
        heading1->setText(kTranslate("Card 1:"));
    }

    auto *top = pageLayout(this, 15);
    auto *grid = new QGridLayout;
    top->addLayout(grid);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 1);
    grid->setRowMinimumHeight(0, 40);
    grid->setRowMinimumHeight(1, 40);
    // The headings keep their fixed size unless a translation needs more.
    heading0->setFixedSize(QSize(80, 24).expandedTo(heading0->sizeHint()));
    heading1->setFixedSize(QSize(80, 24).expandedTo(heading1->sizeHint()));
    card0->adjustSize();
    card1->adjustSize();
    grid->addWidget(heading0, 0, 0);
    grid->addWidget(card0, 0, 1);
    grid->addWidget(heading1, 1, 0);
    grid->addWidget(card1, 1, 1);
    top->addStretch(1);
    addVersionRow(top);
}
