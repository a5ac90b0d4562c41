// The control-panel page base class of the KDE 1 libraries: a widget that
// reads its settings, saves them (false when they could not be written)
// and puts back their defaults; ours also names an entry it refuses.
#ifndef QN_PLATFORM_KCONFIGWIDGET_H
#define QN_PLATFORM_KCONFIGWIDGET_H

#include <QWidget>

class KConfigWidget : public QWidget {
    Q_OBJECT
public:
    explicit KConfigWidget(QWidget *parent = nullptr, const char *name = nullptr);

    virtual void readConfig() = 0;
    virtual bool saveConfig() = 0;
    virtual void resetDefaults() = 0;
    // What the page shows that it cannot save (a number its user could not
    // use): the control holding it, and why in `why`, a text for the user;
    // null when all can be saved. Asked of every page before any saves.
    virtual QWidget *refusedEntry(QString *why) const;
};

#endif
