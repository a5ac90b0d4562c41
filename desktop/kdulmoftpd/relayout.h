// A widget that lays its children out again whenever it is resized. Qt 5
// does not let resize and setGeometry be overridden: the layout runs from
// the resize event (which a hidden widget gets only once shown) and, when
// resize or setGeometry is called on the widget itself, at once. Widget
// names its layOut() and makes this class its friend.
#ifndef QN_KDULMOFTPD_RELAYOUT_H
#define QN_KDULMOFTPD_RELAYOUT_H

#include <QWidget>

template <class Widget>
class Relayout : public QWidget {
public:
    explicit Relayout(QWidget *parent, const char *name = nullptr) : QWidget(parent) {
        if (name)
            setObjectName(QLatin1String(name));
    }

    using QWidget::resize;
    using QWidget::setGeometry;
    void resize(int width, int height) {
        QWidget::resize(width, height);
        static_cast<Widget *>(this)->layOut();
    }
    void setGeometry(int x, int y, int width, int height) {
        move(x, y);
        resize(width, height);
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        static_cast<Widget *>(this)->layOut();
    }
};

#endif
