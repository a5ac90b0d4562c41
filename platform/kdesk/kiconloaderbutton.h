// A button that shows an icon file's picture and holds its name; clicking
// it lets the user pick another icon.
#ifndef QN_PLATFORM_KICONLOADERBUTTON_H
#define QN_PLATFORM_KICONLOADERBUTTON_H

#include <QPushButton>

class KIconLoaderButton : public QPushButton {
    Q_OBJECT
public:
    explicit KIconLoaderButton(QWidget *parent = nullptr);

    // Holds name and shows the picture that the icon loader finds for it
    // (none when it finds nothing).
    void setIcon(const QString &name);
    const QString &icon() const { return name_; }

signals:
    void iconChanged(const QString &name);

private slots:
    void pick();

private:
    QString name_;
};

#endif
