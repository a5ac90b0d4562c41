// wsx-meter: the chat client's progress dialog for remote clients: range,
// two lines of text and the value, with an event for its Cancel button.
#include "pprogress.h"

#include <QtDebug>
#include <climits>
#include <cstring>

#include "tevoerrors.h"

const WsxCommand<PProgress> PProgress::commands[] = {
    {WS_PROGRESS_SET_RANGE, &PProgress::setRange},
    {WS_PROGRESS_SET_FIRST_TEXT, &PProgress::setFirstText},
    {WS_PROGRESS_SET_SECOND_TEXT, &PProgress::setSecondText},
    {WS_PROGRESS_SET_VALUE, &PProgress::setValue},
};

PProgress::PProgress(PObject *parent) : PWidget(parent) { progress = nullptr; }

PProgress::~PProgress() = default;

void PProgress::setWidget(QObject *o) {
    wsxCheckClass(this, o, "KRProgress");
    if (progress)
        disconnect(progress, nullptr, this, nullptr);
    progress = static_cast<KRProgress *>(o);
    if (progress)
        connect(progress, &KRProgress::cancel, this, &PProgress::cancelPressed);
    PWidget::setWidget(o);
}

QObject *PProgress::widget() { return progress; }

void PProgress::messageHandler(int fd, TevoMessage *m) {
    if (!progress) {
        qWarning("Null widget");
        return;
    }
    if (!wsxDispatch(this, commands, fd, m, [] { return true; }))
        PWidget::messageHandler(fd, m);
}

namespace {
// One "%d" of scanf: white space, an optional sign, decimal digits. A
// number that does not fit an integer is no number.
bool readNumber(const char *&p, const char *end, int32_t &out) {
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        p++;
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+'))
        p++;
    if (p == end || *p < '0' || *p > '9')
        return false;
    long long value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + (*p - '0');
        if (value > -(long long)INT_MIN)
            return false;
    }
    value = negative ? -value : value;
    if (value > INT_MAX)
        return false;
    out = int32_t(value);
    return true;
}
}  // namespace

// The range arrives as "%d\t%d": two integers with white space between
// (the tab matches any run of it). The text ends at its size or at a NUL,
// whichever comes first.
TevoOutgoing PProgress::setRange(const TevoMessage *m) {
    int32_t from = 0, to = 1;
    const char *p = m->cArg;
    const char *end = p && m->textSize > 0 ? p + m->textSize : p;
    if (p) {
        if (const void *nul = std::memchr(p, '\0', size_t(end - p)))
            end = static_cast<const char *>(nul);
    }
    if (!p || !readNumber(p, end, from) || !readNumber(p, end, to))
        throw errorCommandFailed{0, 13};
    if (from >= to) {
        if (from == INT_MAX)  // no integer follows it
            throw errorCommandFailed{0, 13};
        to = from + 1;
        from = 0;
    }
    progress->setRange(from, to);
    return TevoOutgoing::reply(m, 0);
}

// The two text commands answer with their own number.
TevoOutgoing PProgress::setFirstText(const TevoMessage *m) {
    progress->setTopText(wsxText(m));
    return TevoOutgoing(m->command, m->windowId, 0);
}

TevoOutgoing PProgress::setSecondText(const TevoMessage *m) {
    progress->setBottomText(wsxText(m));
    return TevoOutgoing(m->command, m->windowId, 0);
}

TevoOutgoing PProgress::setValue(const TevoMessage *m) {
    progress->setValue(m->intArg);
    return TevoOutgoing::reply(m, 0);
}

void PProgress::cancelPressed() {
    qDebug("Cancel Pressed");
    wsxSendEvent(this, WS_PROGRESS_CANCELLED, 0);
}

extern "C" PObject *createWidget(WidgetCreateArgs *args) {
    auto *p = new PProgress(args->parent);
    return wsxFinishCreate(p, new KRProgress(wsxParentWidget(args)), args);
}
