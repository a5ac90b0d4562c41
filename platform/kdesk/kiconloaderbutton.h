// A button that shows an icon file's picture and holds its name; clicking
// it lets the user pick another icon.
#ifndef QN_PLATFORM_KICONLOADERBUTTON_H
#define QN_PLATFORM_KICONLOADERBUTTON_H

#include <QPushButton>
#include <functional>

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

// The icon that a picked theme icon name stands for: the path of its file
// in the current icon theme (the icon loader finds files only), or the name
// unchanged when it is a path already or no theme has it.
QString kIconFileForPick(const QString &picked);

// The chooser is asked instead of the icon dialog (an empty function
// restores the dialog); it answers as the dialog does: a theme icon name, a
// file's path, or nothing when cancelled.
void kSetIconChooser(std::function<QString()> chooser);

#endif
