// The PCMCIA page.
#include "pcmciaconfig.h"

#include "kdesk.h"
#include "laptopsettings.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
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

// A card's text as the page shows it: wrapped to the width the page gives
// it, between words where it can and anywhere in a run without blanks, so
// that the longest text the file may give (255 characters) never widens
// the panel beyond a screen. It takes the width of 60 average characters
// at most and never draws outside itself.
class CardText : public QLabel {
public:
    explicit CardText(QWidget *parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        QTextLayout layout(text(), font());
        return lay(layout, width);
    }
    QSize sizeHint() const override {
        const int width = std::min(naturalWidth(), 60 * fontMetrics().averageCharWidth());
        return QSize(width, heightForWidth(width));
    }
    // Narrower, it would ask for more lines, and the page for more height
    // than the screen has.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QTextLayout layout(text(), font());
        const int height = lay(layout, width());
        QPainter painter(this);
        painter.setClipRect(rect());
        painter.setPen(palette().color(foregroundRole()));
        // Centred in its height, as a label of one line is.
        layout.draw(&painter, QPointF(0, std::max(0, (this->height() - height) / 2)));
    }

private:
    int naturalWidth() const { return std::max(1, fontMetrics().horizontalAdvance(text())); }

    // Lays the text out in lines of the width; its height.
    static int lay(QTextLayout &layout, int width) {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(1, width));
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        return static_cast<int>(std::ceil(y));
    }
};

// A card's text as read, with each control character (a carriage return
// among them) and line or paragraph separator shown as a blank: the text
// stays one run that wraps only where the page has no more room.
QString shownCardText(const QByteArray &read) {
    QString text = QString::fromLocal8Bit(read);
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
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
    card0 = new CardText(this);
    card1 = new CardText(this);
    heading0->setObjectName(QStringLiteral("heading0"));
    heading1->setObjectName(QStringLiteral("heading1"));
    card0->setObjectName(QStringLiteral("card0"));
    card1->setObjectName(QStringLiteral("card1"));
    // The card texts are shown as read, never as rich text (CardText).

    // What is not a regular file counts as no file: a named pipe's open
    // would wait for a writer, and the page would never show.
    std::unique_ptr<FILE, int (*)(FILE *)> stab(fopenRegularFile(pcmciaStabPath()), std::fclose);
    if (!stab) {
        heading0->setText(kTranslate("No PCMCIA ccontroller detected"));
    } else {
        const PcmciaCards cards = readPcmciaCards(stab.get());
        card0->setText(shownCardText(cards.card[0]));
        card1->setText(shownCardText(cards.card[1]));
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
