// kDulmoFTPD, the editor of the FTP server's access file.
#include "standard_descriptors.h"
#include "kdesk.h"
#include "kdulmoftpd.h"

#include <QApplication>
#include <clocale>

int main(int argc, char **argv) {
    qn::holdStandardDescriptors();
    setlocale(LC_CTYPE, "");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kDulmoFTPD"));
    kSetTranslationDomain("kdulmoftpd");
    int status;
    {
        kDulmoFTPD window;
        window.setWindowTitle(QStringLiteral("kDulmoFTPD 1.0.0"));
        status = app.exec();
        // Dialogs still open when the program ends go with it.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != &window && !w->parentWidget() && w->testAttribute(Qt::WA_DeleteOnClose))
                delete w;
    }
    return status;
}
