// ModalAnswerer: the user in front of a modal dialog. A dialog that runs
// modally blocks the server until someone answers it; a script arms the
// answer beforehand ("answer"), and a dialog nobody armed an answer for is
// cancelled at once and said so, so that no script waits forever.
#ifndef MODALANSWERER_H
#define MODALANSWERER_H

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>

class QDialog;

class ModalAnswerer : public QObject {
public:
    struct Answer {
        bool accept = false;
        std::optional<QString> file;  // typed into a file dialog's location field first
    };

    explicit ModalAnswerer(std::function<void(const std::string &)> sink);
    ~ModalAnswerer() override;

    // The answer to the next modal dialog.
    void arm(const Answer &a) { pending = a; }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void answer(QPointer<QDialog> dialog);

    std::function<void(const std::string &)> sink;
    std::optional<Answer> pending;
};

#endif
