// The hours and mail-address validators.
#include "validators.h"

// Checks text while it is being typed: a character outside the allowed set or a misplaced
// separator is refused as Invalid, and text that is merely unfinished stays Intermediate. Both
// fixup methods leave the text alone, so the one edit made here is the '-' that TimeValidator
// inserts.
TimeValidator::TimeValidator(QObject *parent, const char *name) : QValidator(parent) {
    if (name)
        setObjectName(QLatin1String(name));
}

QValidator::State TimeValidator::validate(QString &input, int &pos) const {
    for (QChar c : input)
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('-'))
            return Invalid;
    const int dash = input.indexOf(QLatin1Char('-'));
    if (dash >= 0 && dash != 4)
        return Invalid;
    // Typing the last digit of "0630" turns it into "0630-" with the cursor at 5, ready for the
    // second time; with the cursor elsewhere nothing is added.
    if (pos == 4 && input.size() == 4) {
        input += QLatin1Char('-');
        pos = 5;
    }
    if (input.count(QLatin1Char('-')) > 1)
        return Invalid;
    if (input.size() == 9 && input.indexOf(QLatin1Char('-')) == 4)
        return Acceptable;
    return input.isEmpty() ? Acceptable : Intermediate;
}

void TimeValidator::fixup(QString &) const {}

MailValidator::MailValidator(QObject *parent, const char *name) : QValidator(parent) {
    if (name)
        setObjectName(QLatin1String(name));
}

QValidator::State MailValidator::validate(QString &input, int &) const {
    for (QChar c : input) {
        const char16_t u = c.unicode();
        const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        const bool digit = u >= '0' && u <= '9';
        if (!letter && !digit && u != '@' && u != '.' && u != '_' && u != '+' && u != '-')
            return Invalid;
    }
    if (input.count(QLatin1Char('@')) > 1)
        return Invalid;
    return input.endsWith(QLatin1Char('@')) ? Acceptable : Intermediate;
}

void MailValidator::fixup(QString &) const {}
