// A drop zone over a widget, as the KDE 1 drag-and-drop protocol gave it to
// programs: the widget takes drops of URL lists (drop type 128) and the
// zone signals each drop; the program then reads the dropped URLs.
#ifndef QN_PLATFORM_KDNDZONE_H
#define QN_PLATFORM_KDNDZONE_H

#include <QObject>
#include <QStringList>

class QWidget;

// Drop types of the protocol; only URL lists are taken here.
enum { DndURL = 128 };

class KDNDDropZone : public QObject {
    Q_OBJECT
public:
    KDNDDropZone(QWidget *widget, int acceptType);

    QWidget *getWidget() const { return widget_; }
    int getAcceptType() const { return acceptType_; }
    // The URLs of the last drop, each as its encoded text
    // ("file:///music/a%20b.wav").
    const QStringList &getURLList() const { return urls_; }

signals:
    void dropAction(KDNDDropZone *zone);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *widget_;
    int acceptType_;
    QStringList urls_;
};

#endif
