// KRProgress: the chat client's progress dialog (two text lines, a bar and a
// Cancel button) that the progress module drives.
#ifndef KRPROGRESS_H
#define KRPROGRESS_H

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

class KRProgress : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int minimum READ minimum)
    Q_PROPERTY(int maximum READ maximum)
    Q_PROPERTY(int value READ value)
    Q_PROPERTY(QString topText READ topText)
    Q_PROPERTY(QString bottomText READ bottomText)

public:
    explicit KRProgress(QWidget *parent = nullptr, const char *name = nullptr);
    ~KRProgress() override;

    // The four operations the progress module relies on, in this order.
    virtual void setRange(int from, int to);
    virtual void setTopText(const QString &text);
    virtual void setBottomText(const QString &text);
    virtual void setValue(int value);

    int minimum() const;
    int maximum() const;
    int value() const;
    QString topText() const;
    QString bottomText() const;
    QPushButton *cancelButton() const { return cancelBtn; }

signals:
    void cancel();

private:
    QLabel *top;
    QLabel *bottom;
    QProgressBar *bar;
    QPushButton *cancelBtn;
};

#endif
