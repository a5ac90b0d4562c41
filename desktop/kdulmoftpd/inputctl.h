// The labelled input controls of kDulmoFTPD's tabs and dialogs: InputCtl, a
// label with a line edit to its right, and InputFileCtl, an InputCtl with a
// button that fills the field from a file or directory chooser. Both lay
// their children out again whenever they are resized (relayout.h), and pass
// enabling on only to the children that take input.
#ifndef QN_KDULMOFTPD_INPUTCTL_H
#define QN_KDULMOFTPD_INPUTCTL_H

#include "relayout.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QValidator;

class InputCtl : public Relayout<InputCtl> {
    Q_OBJECT
public:
    // A null label gives the whole width to the line edit.
    InputCtl(const char *label, const char *text, QWidget *parent, const char *name = nullptr);
    ~InputCtl() override;

    void setText(const QString &text);
    QString text() const;
    void setValidator(const QValidator *validator);
    // Greys the line edit only; the label and the control stay as they are.
    // (Hides QWidget::setEnabled: callers hold an InputCtl.)
    void setEnabled(bool on);

    QLineEdit *lineEdit() const { return edit_; }
    QLabel *label() const { return label_; }

private:
    friend class Relayout<InputCtl>;
    void layOut();

    QLabel *label_ = nullptr;
    QLineEdit *edit_;
};

class InputFileCtl : public Relayout<InputFileCtl> {
    Q_OBJECT
public:
    // directory: the button chooses a directory rather than a file. A null
    // button text gives "&Select".
    InputFileCtl(const char *label, const char *text, bool directory, const char *button, QWidget *parent,
                 const char *name = nullptr);
    ~InputFileCtl() override;

    void setText(const QString &text);
    QString text() const;
    // Greys the field and its button, never the label.
    void setEnabled(bool on);

    InputCtl *input() const { return input_; }
    QPushButton *button() const { return button_; }

public slots:
    void selectPressed();

private:
    friend class Relayout<InputFileCtl>;
    void layOut();

    bool directory_;
    InputCtl *input_;
    QPushButton *button_;
};

#endif
