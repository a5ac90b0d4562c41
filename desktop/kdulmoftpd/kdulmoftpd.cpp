// The main window: menus, tabs, loading and saving.
#include "kdulmoftpd.h"

#include "ftpaccess.h"
#include "kdesk.h"
#include "kdeskhelp.h"
#include "kmsgbox.h"
#include "logging.h"
#include "messages.h"
#include "ratios.h"
#include "security.h"
#include "uploads.h"
#include "userclasses.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>

namespace {

// The program's pictures: found in the icon path like every desktop
// program's, else the ones built in.
QPixmap appPicture(const char *file) {
    QPixmap p = kLoadIcon(QLatin1String(file));
    return p.isNull() ? QPixmap(QStringLiteral(":/kdulmoftpd/") + QLatin1String(file)) : p;
}

} // namespace

kDulmoFTPD::kDulmoFTPD(QWidget *parent, const char *name) : QWidget(parent) {
    // The built-in pictures live in this library: a static library's
    // resources are linked only when asked for.
    Q_INIT_RESOURCE(kdulmoftpd);
    if (name)
        setObjectName(QLatin1String(name));
    setWindowTitle(QCoreApplication::applicationName());
    kKeepAccelerators(this);
    model_ = std::make_unique<ftpaccess>();
    const bool loaded = model_->load(defaultFile);
    QIcon icon;
    icon.addPixmap(appPicture("kDulmoFTPD.xpm"));
    icon.addPixmap(appPicture("mini-kDulmoFTPD.xpm"));
    setWindowIcon(icon);

    fileMenu_ = new QMenu(this);
    const struct {
        int id;
        const char *text;
    } items[] = {{LoadDefault, "&Load /etc/ftpaccess"}, {LoadOther, "Load &other file"}, {0, nullptr},
                 {SaveDefault, "&Save /etc/ftpaccess"}, {SaveOther, "Save o&ther file"}, {0, nullptr},
                 {Quit, "&Quit"}};
    for (const auto &item : items) {
        if (!item.text) {
            fileMenu_->addSeparator();
            continue;
        }
        fileMenu_->addAction(kTranslate(item.text))->setData(item.id);
    }
    connect(fileMenu_, &QMenu::triggered, this, [this](QAction *a) { handleMenu(a->data().toInt()); });

    helpMenu_ = kHelpMenu(this, true,
                          kTranslate("kDulmoFTPD - the KDE DulmoFTPD configurator") + QLatin1Char('\n') +
                              kTranslate("Written for the Quenrith desktop by the Quenrith developers."));

    menuBar_ = new QMenuBar(this);
    menuBar_->addMenu(fileMenu_)->setText(kTranslate("&File"));
    menuBar_->addSeparator();
    menuBar_->addMenu(helpMenu_)->setText(kTranslate("&Help"));
    const int barH = menuBar_->sizeHint().height();
    menuBar_->show();

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("kDulmoFTPD"));

    // Each tab is told of every load and every save to come.
    auto wire = [this](auto *tab) {
        connect(this, &kDulmoFTPD::ftpaccessLoaded, tab, &std::remove_pointer_t<decltype(tab)>::ftpaccessLoaded);
        connect(this, &kDulmoFTPD::aboutToSave, tab, &std::remove_pointer_t<decltype(tab)>::update);
        return tab;
    };
    userClasses_ = wire(new UserClasses(tabs_, "User Classes"));
    directories_ = wire(new Directories(tabs_, "Directories"));
    security_ = wire(new Security(tabs_, "Security"));
    messages_ = wire(new Messages(tabs_, "Messages"));
    logging_ = wire(new Logging(tabs_, "Logging"));
    ratios_ = wire(new Ratios(tabs_, "Ratios"));
    uploads_ = wire(new Uploads(tabs_, "Uploads"));
    tabs_->addTab(userClasses_, kTranslate("User &Classes"));
    tabs_->addTab(directories_, kTranslate("&Directories"));
    tabs_->addTab(security_, kTranslate("&Security"));
    tabs_->addTab(messages_, kTranslate("&Messages"));
    tabs_->addTab(logging_, kTranslate("&Logging"));
    tabs_->addTab(ratios_, kTranslate("Rat&ios"));
    tabs_->addTab(uploads_, kTranslate("&Uploads"));

    // 640 x 380, and more only where today's fonts need it: for every tab
    // label at once, and for what a tab's texts take.
    QSize need(640, 380);
    QSize pages;
    for (QWidget *page : std::initializer_list<QWidget *>{userClasses_, directories_, security_, messages_, logging_,
                                                          ratios_, uploads_})
        pages = pages.expandedTo(page->minimumSize());
    need = need.expandedTo(QSize(std::max(pages.width() + 4, tabs_->tabBar()->sizeHint().width() + 4),
                                 barH + tabs_->tabBar()->sizeHint().height() + pages.height() + 4));
    setFixedSize(need);
    menuBar_->setGeometry(0, 0, need.width(), barH);
    tabs_->setGeometry(0, barH, need.width(), need.height() - barH);

    emit ftpaccessLoaded(model_.get());
    tabs_->show();
    show();
    reportLoad(loaded);
}

kDulmoFTPD::~kDulmoFTPD() = default;

void kDulmoFTPD::handleMenu(int id) {
    switch (id) {
    case LoadDefault:
        load(QLatin1String(defaultFile));
        break;
    case LoadOther: {
        const QString file = kGetOpenFileName();
        if (!file.isEmpty())
            load(file);
        break;
    }
    case SaveDefault:
        save(QLatin1String(defaultFile));
        break;
    case SaveOther: {
        const QString file = kGetSaveFileName();
        if (!file.isEmpty())
            save(file);
        break;
    }
    case Quit:
        qApp->quit();
        break;
    default:
        break;
    }
}

void kDulmoFTPD::load(const QString &file) {
    // A file that cannot be read leaves the model; the tabs refill anyway.
    const bool loaded = model_->load(QFile::encodeName(file).constData());
    emit ftpaccessLoaded(model_.get());
    reportLoad(loaded);
}

void kDulmoFTPD::reportLoad(bool loaded) {
    // A file that cannot be opened says nothing; what a file that was read
    // could not give is told at once, not found missing after a save.
    if (!loaded && !model_->errorString().empty()) {
        kMessage(this, kTranslate("Error"),
                 kTranslate("The file was not loaded:") + QLatin1Char('\n') +
                     QString::fromLocal8Bit(model_->errorString().c_str()),
                 KMsgExclamation, kTranslate("&Close"));
    } else if (loaded && model_->droppedUploads > 0) {
        kMessage(this, kTranslate("Warning"),
                 kFormat(kTranslate("The file holds %d upload rules beyond the %d this editor keeps: they are not "
                                    "shown, and a save will not write them."),
                         {model_->droppedUploads, ftpaccess::maxUploads}),
                 KMsgExclamation, kTranslate("&Close"));
    }
}

void kDulmoFTPD::save(const QString &file) {
    emit aboutToSave();
    if (model_->save(QFile::encodeName(file).constData()))
        return;
    // The reason follows the one line the user always got, so that a value
    // that cannot be written can be found and mended.
    QString text = kTranslate("An error occured while trying to save.");
    if (!model_->errorString().empty())
        text += QLatin1Char('\n') + QString::fromLocal8Bit(model_->errorString().c_str());
    kMessage(this, kTranslate("Error"), text, KMsgInformation, kTranslate("&Close"));
}

void kDulmoFTPD::closeEvent(QCloseEvent *event) {
    qApp->quit();
    event->accept();
}
