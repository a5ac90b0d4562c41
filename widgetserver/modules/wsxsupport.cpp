// Shared module code: class tests, byte-exact text conversion, outgoing
// records and the createWidget steps.
#include "wsxsupport.h"

#include <QObject>
#include <QWidget>
#include <QtDebug>
#include <cstring>

#include "pobject.h"
#include "tevoerrors.h"

namespace {
// A row passes when the object inherits any one of its Qt 5 names. Slots a row leaves out are
// null, and wsxInherits skips them.
struct WsxClassMapping {
    const char *qt1Class;
    const char *qt5Classes[3];
};

// Each Qt 1 name may stand here once: the lookup stops at the first match, so a second row for the
// same name would never be read.
const WsxClassMapping wsxClassMappings[] = {
    {"QFrame", {"QFrame", "QMenu"}},
    {"QTableView", {"QAbstractItemView", "QMenu"}},
    {"QListBox", {"QListWidget"}},
    {"QPopupMenu", {"QMenu"}},
    {"QButton", {"QAbstractButton"}},
    {"QTabDialog", {"WsxTabDialog"}},
};
}  // namespace

bool wsxInherits(const QObject *o, const char *qt1Class) {
    if (!o)
        return false;
    for (const WsxClassMapping &m : wsxClassMappings) {
        if (std::strcmp(m.qt1Class, qt1Class) != 0)
            continue;
        for (const char *qt5 : m.qt5Classes)
            if (qt5 && o->inherits(qt5))
                return true;
        // A listed name is decided by its row alone and never falls through to the plain test
        // below. That is why the QFrame row has to name QFrame again beside QMenu.
        return false;
    }
    return o->inherits(qt1Class);
}

// When a module uses this as wsxDispatch's widgetThere test, false means the client gets no reply,
// yet the command still counts as handled and is not passed to the base class.
bool wsxWidgetSet(const QObject *widget, const char *pClass) {
    if (widget)
        return true;
    qDebug("%s: No Widget set", pClass);
    return false;
}

void wsxCheckClass(const PObject *self, QObject *o, const char *qt1Class) {
    // Null has to be let through here, because wsxInherits answers false for it and the throw
    // would follow.
    if (o && !wsxInherits(o, qt1Class))
        throw errorInvalidSet{o, self->metaObject()->className()};
}

// Length of the strictly valid UTF-8 sequence at p (1..4), or 0. Overlong
// forms, surrogates and code points above U+10FFFF are not valid, which is
// what makes decoding and encoding exact inverses.
static int utf8SequenceLength(const unsigned char *p, const unsigned char *end) {
    // Reads p[0] unchecked, so callers must ensure p < end.
    unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    int length;
    // Only four lead bytes narrow this range. E0 80 80 would be an overlong U+0000, ED A0 80 would
    // be the surrogate U+D800, F0 80 80 80 is overlong again, and F4 90 80 80 would be U+110000.
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0)
            lo = 0xA0;
        else if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    // The length test comes first so that a sequence cut off by the end of the text is rejected
    // before p[1] is read.
    if (end - p < length || p[1] < lo || p[1] > hi)
        return 0;
    for (int i = 2; i < length; i++)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return length;
}

QString wsxText(const char *bytes, int32_t size) {
    if (!bytes || size <= 0)
        return QString();
    // Never more UTF-16 units than bytes: write in place, then trim.
    QString text(size, Qt::Uninitialized);
    ushort *out = reinterpret_cast<ushort *>(text.data());
    ushort *const start = out;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    const unsigned char *end = p + size;
    while (p < end) {
        if (*p < 0x80) {
            *out++ = *p++;
            continue;
        }
        int length = utf8SequenceLength(p, end);
        // Only one byte is consumed, so decoding picks up again at the very next one: E2 82 41
        // becomes U+DCE2, U+DC82 and 'A'. Valid sequences never decode to a surrogate, so these
        // units cannot be mistaken for text.
        if (length == 0) {
            *out++ = ushort(0xDC00 + *p++);
            continue;
        }
        // The mask keeps the payload bits of the lead byte: 1F, 0F or 07 for lengths 2, 3 and 4.
        // E2 82 AC starts with 2, grows to 82 and ends as U+20AC.
        uint code = p[0] & (0xFF >> (length + 1));
        for (int i = 1; i < length; i++)
            code = (code << 6) | (p[i] & 0x3F);
        if (code >= 0x10000) {
            *out++ = QChar::highSurrogate(code);
            *out++ = QChar::lowSurrogate(code);
        } else {
            *out++ = ushort(code);
        }
        p += length;
    }
    text.resize(int(out - start));
    return text;
}

QString wsxText(const TevoMessage *m) { return m ? wsxText(m->cArg, m->textSize) : QString(); }

QByteArray wsxPrintable(const char *bytes, int32_t size) {
    QByteArray out;
    if (!bytes || size <= 0)
        return out;
    // Only a starting size: an escaped byte takes four characters, so the result may grow past it.
    out.reserve(size);
    auto escape = [&out](unsigned char b) {
        static const char hex[] = "0123456789abcdef";
        out += "\\x";
        out += hex[b >> 4];
        out += hex[b & 15];
    };
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    const unsigned char *end = p + size;
    while (p < end) {
        // Doubling the backslash keeps a client's literal \x1b, printed as \\x1b, distinct from an
        // escaped 1B byte.
        if (*p == '\\') {
            out += "\\\\";
            p++;
        } else if (*p < 0x20 || *p == 0x7F) {
            escape(*p++);
        } else if (*p < 0x80) {
            out += char(*p++);
        } else if (int length = utf8SequenceLength(p, end)) {
            // U+0080..U+009F are controls too: some terminals obey them.
            const bool c1 = p[0] == 0xC2 && p[1] < 0xA0;
            // Both bytes of a C1 control are escaped, so U+0085 prints as \xc2\x85.
            for (int i = 0; i < length; i++, p++) {
                if (c1)
                    escape(*p);
                else
                    out += char(*p);
            }
        } else {
            escape(*p++);
        }
    }
    return out;
}

// Writes no NUL and returns the position after the last byte. The ranges must match utf8Length,
// which sized the buffer.
static char *putUtf8(char *out, uint code) {
    if (code < 0x80) {
        *out++ = char(code);
    } else if (code < 0x800) {
        *out++ = char(0xC0 | (code >> 6));
        *out++ = char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out++ = char(0xE0 | (code >> 12));
        *out++ = char(0x80 | ((code >> 6) & 0x3F));
        *out++ = char(0x80 | (code & 0x3F));
    } else {
        *out++ = char(0xF0 | (code >> 18));
        *out++ = char(0x80 | ((code >> 12) & 0x3F));
        *out++ = char(0x80 | ((code >> 6) & 0x3F));
        *out++ = char(0x80 | (code & 0x3F));
    }
    return out;
}

namespace {
// What a UTF-16 unit stands for: a client byte kept as a lone surrogate
// U+DC80..U+DCFF, or a code point (a surrogate pair taken whole, a stray
// half that no client byte made read as U+FFFD).
struct Unit {
    // With clientByte set this is the raw byte, not a code point, so test the flag first.
    uint code;
    int units;
    bool clientByte;
};
}  // namespace

// Inline: it runs twice for every unit, and a call each time costs more than
// the work.
static inline Unit unitAt(const ushort *in, int i, int n) {
    ushort u = in[i];
    if (!QChar::isSurrogate(u))
        return {u, 1, false};
    // The low half of a real pair does not get here, since its high half takes both units: U+1F480
    // is D83D DC80 and is read whole at D83D.
    if (u >= 0xDC80 && u <= 0xDCFF)
        return {uint(u - 0xDC00), 1, true};
    if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(in[i + 1]))
        return {QChar::surrogateToUcs4(u, in[i + 1]), 2, false};
    return {0xFFFD, 1, false};
}

static int utf8Length(const Unit &c) {
    if (c.clientByte || c.code < 0x80)
        return 1;
    return c.code < 0x800 ? 2 : c.code < 0x10000 ? 3 : 4;
}

// The first pass adds up the exact size and the second fills it. Both must step through the text
// with unitAt in the same way, or the writes would miss the buffer's end.
QByteArray wsxBytes(const QString &text) {
    const int n = text.size();
    const ushort *in = text.utf16();
    int length = 0;
    for (int i = 0; i < n;) {
        Unit c = unitAt(in, i, n);
        length += utf8Length(c);
        i += c.units;
    }
    QByteArray bytes(length, Qt::Uninitialized);
    char *out = bytes.data();
    for (int i = 0; i < n;) {
        Unit c = unitAt(in, i, n);
        // A client byte goes out as it is; putUtf8 would turn E9 into C3 A9.
        if (c.clientByte)
            *out++ = char(c.code);
        else
            out = putUtf8(out, c.code);
        i += c.units;
    }
    return bytes;
}

TevoOutgoing::TevoOutgoing(int32_t command, int32_t windowId, int32_t intArg) {
    msg.command = command;
    msg.windowId = windowId;
    msg.intArg = intArg;
}

TevoOutgoing::TevoOutgoing(int32_t command, int32_t windowId, int32_t intArg, const QByteArray &text,
                           TextEnd end)
    : TevoOutgoing(command, windowId, intArg) {
    const int size = text.size();
    // The NUL is allocated but not counted: "abc" takes four bytes while textSize stays 3. The
    // buffer is on the heap, so cArg still points at the text after the record is moved.
    buffer.reset(new char[end == WithNul ? size + 1 : size]);
    std::memcpy(buffer.get(), text.constData(), size);
    if (end == WithNul)
        buffer[size] = '\0';
    msg.cArg = buffer.get();
    msg.textSize = size;
}

// Does not fit the progress dialog's 1410 and 1415, whose answers keep the positive number.
TevoOutgoing TevoOutgoing::reply(const TevoMessage *request, int32_t intArg) {
    return TevoOutgoing(-request->command, request->windowId, intArg);
}

TevoOutgoing TevoOutgoing::reply(const TevoMessage *request, int32_t intArg, const QByteArray &text) {
    return TevoOutgoing(-request->command, request->windowId, intArg, text);
}

QWidget *wsxParentWidget(const WidgetCreateArgs *args) {
    if (!args->parent)
        return nullptr;
    QObject *w = args->parent->widget();
    return w && w->isWidgetType() ? static_cast<QWidget *>(w) : nullptr;
}

QObject *wsxAdopt(PObject *p, const WidgetCreateArgs *args, const char *qt1Class) {
    // Covers both a missing object and one of the wrong class. In either case p's ownWidget is
    // left as it was.
    if (!wsxInherits(args->fetchedObject, qt1Class))
        return nullptr;
    p->ownWidget = false;
    return args->fetchedObject;
}

PObject *wsxFinishCreate(PObject *p, QObject *widget, WidgetCreateArgs *args) {
    p->setWidget(widget);
    p->setWidgetId(args->id);
    return p;
}
