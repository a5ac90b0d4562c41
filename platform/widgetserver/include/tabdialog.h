// WsxTabDialog: Qt 1's tab dialog on Qt 5 (which has none): pages in a tab
// widget above an OK button. The tab-dialog module wraps it under Qt 1's
// class name.
#ifndef TABDIALOG_H
#define TABDIALOG_H

#include <QDialog>

class QTabWidget;

class WsxTabDialog : public QDialog {
    Q_OBJECT

public:
    explicit WsxTabDialog(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                          Qt::WindowFlags f = Qt::WindowFlags());
    ~WsxTabDialog() override;

    // Adds page as the last tab; the dialog becomes its parent.
    void addTab(QWidget *page, const QString &label);
    QTabWidget *tabWidget() const { return tabs; }

private:
    QTabWidget *tabs;
};

#endif
