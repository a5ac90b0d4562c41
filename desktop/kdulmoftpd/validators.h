// The validators of two fields: TimeValidator on a limit's hours
// ("0630-1310"), MailValidator on an upload-notification recipient.
#ifndef QN_KDULMOFTPD_VALIDATORS_H
#define QN_KDULMOFTPD_VALIDATORS_H

#include <QValidator>

class TimeValidator : public QValidator {
    Q_OBJECT
public:
    explicit TimeValidator(QObject *parent = nullptr, const char *name = nullptr);
    // Digits and one '-' at index 4; four digits typed at the end get the
    // '-' added. Acceptable: nine characters, or nothing.
    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
};

class MailValidator : public QValidator {
    Q_OBJECT
public:
    explicit MailValidator(QObject *parent = nullptr, const char *name = nullptr);
    // Letters, digits and "@._+-", at most one '@'. Acceptable only when
    // the text ends in '@'; the dialog takes the text whatever its state.
    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
};

#endif
