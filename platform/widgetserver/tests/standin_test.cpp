// The widget server stand-in: what the modules and the harness rely on of
// its controller, base classes, menu data, chat lists, progress dialog and
// object registry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <memory>
#include <vector>

#include "chatlists.h"
#include "krprogress.h"
#include "objfinder.h"
#include "pbutton.h"
#include "pmenudata.h"
#include "serverprotocol.h"
#include "tabdialog.h"
#include "tevocontroller.h"
#include "tevoerrors.h"

// A module-like class that declares its own outputMessage, as every module
// class does over PWidget's.
class PLevel : public PWidget {
    Q_OBJECT
public:
    using PWidget::PWidget;
    // The signal declared here hides the inherited one inside this class, so the plain name emits
    // this level's signal and sendBase must qualify the name to reach the other. To Qt they are
    // two separate signals: a connection to one does not carry the other.
    void sendOwn(int fd, TevoMessage *m) { emit outputMessage(fd, m); }
    void sendBase(int fd, TevoMessage *m) { emit PWidget::outputMessage(fd, m); }
signals:
    void outputMessage(int fd, TevoMessage *m);
};

namespace {

// Makes the single QApplication on the first call; later calls find the statics initialised and
// change nothing. It is not deleted, so it outlives each fixture that uses it.
void app() {
    // QApplication keeps referring to argc and argv after its constructor returns, so both need
    // static storage.
    static int argc = 1;
    static char name[] = "standin_test";
    static char *argv[] = {name, nullptr};
    // The constructor reads the platform choice, so the variable must be set before it runs. A
    // value given from outside is kept.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication *a = new QApplication(argc, argv);
    (void)a;
}

// One message as the transport received it. The text is a copy, because cArg points into memory
// that belongs to the sender.
struct Delivered {
    int fd;
    int32_t command, windowId, intArg;
    QByteArray text;
};

// Each test gets its own controller, whose transport records into `out` in delivery order, so
// replies are checked by index.
class WsxStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        // Widgets may only be created once the application exists. The fixture's controller is a
        // member and so is already constructed by now; widgets belong in the test bodies, after
        // this call.
        app();
        controller.setTransport([this](int fd, const TevoMessage &m) {
            out.push_back({fd, m.command, m.windowId, m.intArg,
                           m.cArg ? QByteArray(m.cArg, m.textSize) : QByteArray()});
        });
    }
    TevoController controller;
    std::vector<Delivered> out;
};

// The same message leaves by three routes, each with its own descriptor (7, 8, 9). Three records
// in that order show that no route is lost or doubled, and that the descriptor comes from the
// emission, not from the widget's id.
TEST_F(WsxStandIn, EveryLevelsOutputMessageReachesTheTransportOnce) {
    widgetId id{7, 70};
    PLevel p;
    p.setWidgetId(&id);
    controller.registerObject(&p);
    controller.registerObject(&p);  // twice: still one delivery per emission
    TevoMessage m{0, -5, 70, 1, 0, nullptr};
    p.sendOwn(7, &m);
    p.sendBase(8, &m);
    p.sendOutput(9, &m);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].fd, 7);
    EXPECT_EQ(out[1].fd, 8);
    EXPECT_EQ(out[2].fd, 9);
}

// A lookup matches only when both numbers agree: {4, 30} names the right window on another
// connection and finds nothing. Deleting the widget, with no call to unregister it, must be enough
// for its id to stop resolving.
TEST_F(WsxStandIn, RegistryFindsWidgetsByConnectionAndWindowAndForgetsTheDead) {
    widgetId id{3, 30}, other{3, 31};
    auto *p = new PWidget;
    p->setWidgetId(&id);
    controller.registerObject(p);
    PObject plain;
    plain.setWidgetId(&other);
    controller.registerObject(&plain);
    EXPECT_EQ(controller.id2pwidget(&id), p);
    EXPECT_EQ(controller.id2pwidget(&other), nullptr);  // registered, but no PWidget
    widgetId wrongFd{4, 30};
    EXPECT_EQ(controller.id2pwidget(&wrongFd), nullptr);
    EXPECT_EQ(controller.id2pwidget(nullptr), nullptr);
    delete p;
    EXPECT_EQ(controller.id2pwidget(&id), nullptr);
}

TEST_F(WsxStandIn, APObjectDestroysTheWidgetItMadeButNotAnAdoptedOne) {
    // A QPointer becomes null when its object is destroyed, so it can be tested after the wrappers
    // are gone.
    QPointer<QFrame> made = new QFrame;
    QPointer<QFrame> lent = new QFrame;
    {
        PWidget owner;
        owner.setWidget(made);
        PWidget adopter;
        // This flag alone separates the two cases: the owner keeps the default and takes its frame
        // along when it is destroyed.
        adopter.ownWidget = false;
        adopter.setWidget(lent);
    }
    EXPECT_TRUE(made.isNull());
    ASSERT_FALSE(lent.isNull());
    // The lent frame has no parent and no owning wrapper, so the test has to delete it.
    delete lent.data();
}

TEST_F(WsxStandIn, ServerClassesRefuseObjectsTheyCannotWrap) {
    PWidget w;
    QObject notAWidget;
    EXPECT_THROW(w.setWidget(&notAWidget), errorInvalidSet);
    PButton b;
    QFrame frame;
    // EXPECT_THROW cannot look inside the exception, so this case catches it by hand to check the
    // refused object and the class name it carries. FAIL is reached only if nothing was thrown.
    try {
        b.setWidget(&frame);
        FAIL() << "PButton took a frame";
    } catch (const errorInvalidSet &e) {
        EXPECT_EQ(e.object, &frame);
        EXPECT_STREQ(e.className, "PButton");
    }
}

// Six messages give five replies, each with the command negated. Inserting with id 4 answers 4,
// with -1 answers 0, and with 4 again answers 1; removing 4 answers 1 the first time and 0 once it
// is gone. The items left are the two named "Close".
TEST_F(WsxStandIn, MenuDataManagesItemsByTheClientsIds) {
    widgetId id{2, 20};
    PWidget owner;
    owner.setWidgetId(&id);
    controller.registerObject(&owner);
    QMenu menu;
    owner.setWidget(&menu);
    PMenuData data(&owner);
    char open[] = "Open", close[] = "Close";
    // The fields after the first are command, window id, integer argument, text length and text;
    // here the integer argument is the wanted item id.
    TevoMessage insertOpen{0, WS_MENU_INSERT_ITEM, 20, 4, 4, open};
    TevoMessage insertClose{0, WS_MENU_INSERT_ITEM, 20, -1, 5, close};
    TevoMessage insertTaken{0, WS_MENU_INSERT_ITEM, 20, 4, 5, close};
    TevoMessage remove{0, WS_MENU_REMOVE_ITEM, 20, 4, 0, nullptr};
    TevoMessage removeAgain = remove;
    // A command that is not for menus is declined with false and produces no reply.
    TevoMessage other{0, 1100, 20, 0, 0, nullptr};
    EXPECT_TRUE(data.handleMenuMessage(2, &insertOpen));
    EXPECT_TRUE(data.handleMenuMessage(2, &insertClose));
    EXPECT_TRUE(data.handleMenuMessage(2, &insertTaken));
    EXPECT_TRUE(data.handleMenuMessage(2, &remove));
    EXPECT_TRUE(data.handleMenuMessage(2, &removeAgain));
    EXPECT_FALSE(data.handleMenuMessage(2, &other));
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].intArg, 4);
    EXPECT_EQ(out[1].intArg, 0);  // the next free id
    EXPECT_EQ(out[2].intArg, 1);  // 4 was taken
    EXPECT_EQ(out[3].intArg, 1);
    EXPECT_EQ(out[4].intArg, 0);
    EXPECT_EQ(out[0].command, -WS_MENU_INSERT_ITEM);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions()[0]->text(), "Close");
    // The menu is a local variable, while a wrapper destroys a widget it owns, so the owner lets
    // go of it before both leave scope.
    owner.setWidget(nullptr);
}

// The second argument of inSort marks an operator. Names sort without regard to case, since "al"
// comes before "Bob", but findNick wants the exact spelling: "AMY" is not found.
TEST_F(WsxStandIn, NickListSortsOperatorsThenVoicesThenNames) {
    aListBox list;
    list.inSort(QStringLiteral("zed"));
    list.inSort(QStringLiteral("Bob"), true);
    list.inSort(QStringLiteral("amy"));
    auto *voiced = new nickListItem;
    voiced->setText(QStringLiteral("yan"));
    voiced->setVoice(true);
    list.inSort(voiced);
    list.inSort(QStringLiteral("al"), true);
    QStringList order;
    for (int i = 0; i < list.count(); i++)
        order << list.item(i)->text();
    EXPECT_EQ(order, (QStringList{"al", "Bob", "yan", "amy", "zed"}));
    EXPECT_TRUE(list.isTop(0));
    EXPECT_FALSE(list.isTop(2));
    EXPECT_FALSE(list.isTop(99));
    EXPECT_EQ(list.findNick(QStringLiteral("amy")), 3);
    EXPECT_EQ(list.findNick(QStringLiteral("AMY")), -1);
    EXPECT_EQ(list.item(-1), nullptr);

    nickListItem copy;
    copy = *list.item(2);
    EXPECT_EQ(copy.text(), "yan");
    EXPECT_TRUE(copy.voice());
    EXPECT_FALSE(copy.op());

    // A copy made by construction or clone() is still a nick row: the list
    // finds it and sorts it by its marks.
    list.inSort(new nickListItem(*list.item(0)));
    // The second "al" has already moved "Bob" to row 2, so this clones an operator. The rows end
    // as al, al, Bob, Bob, yan, amy, zed, which puts the voiced row at 4.
    list.inSort(static_cast<nickListItem *>(list.item(2)->clone()));
    ASSERT_EQ(list.count(), 7);
    ASSERT_NE(list.item(1), nullptr);
    EXPECT_EQ(list.item(1)->text(), "al");
    EXPECT_TRUE(list.isTop(1));
    ASSERT_NE(list.item(4), nullptr);
    EXPECT_EQ(list.item(4)->text(), "yan");
    EXPECT_TRUE(list.item(4)->voice());
}

// Both -1 and an index past the end append, while 0 inserts in front, which gives zero, one, two.
// Removing row 42 leaves the list as it is.
TEST_F(WsxStandIn, ChatListInsertsAtAnIndexInTheConfiguredColour) {
    QColor red(Qt::red);
    KRavikConfigRecord config{&red};
    kRavikConfig = &config;
    KRavikListBox list;
    list.insertItem(new ircListItem("one", kRavikConfig->colour, &list), -1);
    list.insertItem(new ircListItem("zero", kRavikConfig->colour, &list), 0);
    list.insertItem(new ircListItem("two", nullptr, &list), 99);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.item(0)->text(), "zero");
    EXPECT_EQ(list.item(2)->text(), "two");
    EXPECT_EQ(static_cast<ircListItem *>(list.item(1))->colour(), red);
    EXPECT_EQ(static_cast<ircListItem *>(list.item(0))->listBox(), &list);
    list.removeItem(1);
    list.removeItem(42);
    EXPECT_EQ(list.count(), 2);
    EXPECT_TRUE(list.scrollToBottom(true));
    // The global points at this test's local record, so it is cleared before that record goes
    // away.
    kRavikConfig = nullptr;
}

TEST_F(WsxStandIn, ProgressDialogKeepsRangeTextsValueAndReportsCancel) {
    KRProgress progress(nullptr, "dl");
    EXPECT_EQ(progress.objectName(), "dl");
    progress.setRange(3, 7);
    progress.setTopText(QStringLiteral("first"));
    progress.setBottomText(QStringLiteral("second"));
    progress.setValue(5);
    EXPECT_EQ(progress.minimum(), 3);
    EXPECT_EQ(progress.maximum(), 7);
    EXPECT_EQ(progress.value(), 5);
    EXPECT_EQ(progress.topText(), "first");
    EXPECT_EQ(progress.bottomText(), "second");
    // The spy counts only emissions made after it is connected, so it comes before the click.
    QSignalSpy cancelled(&progress, &KRProgress::cancel);
    progress.cancelButton()->click();
    EXPECT_EQ(cancelled.count(), 1);
}

TEST_F(WsxStandIn, RegistryListsLiveObjectsInOrderAndAnnouncesEachOnce) {
    objFinder registry;
    // allObjects() is static and finds the registry through this global; with the global null it
    // returns an empty list.
    objFind = &registry;
    QSignalSpy announced(&registry, &objFinder::inserted);
    QObject a, c;
    a.setObjectName("a");
    c.setObjectName("c");
    auto *b = new QPushButton;
    registry.insert(&a);
    registry.insert(b);
    registry.insert(&c);
    registry.insert(&a);
    registry.insert(nullptr);
    // Five insertions announce three objects: the repeated one and the null pointer are ignored.
    // An object without a name is listed as "unnamed".
    EXPECT_EQ(announced.count(), 3);
    EXPECT_EQ(objFinder::allObjects(), (QStringList{"a", "unnamed", "c"}));
    delete b;
    EXPECT_EQ(objFinder::allObjects(), (QStringList{"a", "c"}));
    objFind = nullptr;
    EXPECT_TRUE(objFinder::allObjects().isEmpty());
}

TEST_F(WsxStandIn, TabDialogShowsItsPagesInTheOrderAdded) {
    WsxTabDialog dialog(nullptr, "tabs");
    EXPECT_EQ(dialog.objectName(), "tabs");
    EXPECT_FALSE(dialog.isModal());
    // The pages are added in the reverse of their creation order, so the tab order can only come
    // from addTab. The dialog becomes an ancestor of a page, and deleting a page removes its tab.
    auto *first = new QFrame, *second = new QFrame;
    dialog.addTab(second, "b");
    dialog.addTab(first, "a");
    ASSERT_EQ(dialog.tabWidget()->count(), 2);
    EXPECT_EQ(dialog.tabWidget()->tabText(0), "b");
    EXPECT_EQ(dialog.tabWidget()->widget(1), first);
    EXPECT_TRUE(dialog.isAncestorOf(first));
    delete second;
    EXPECT_EQ(dialog.tabWidget()->count(), 1);
}

}  // namespace

#include "standin_test.moc"
