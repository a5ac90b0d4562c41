// The user classes tab with its dialogs NewClass and EditLimit.
#include "ftpwidgets.h"
#include "kdulmoftpd_fixture.h"
#include "userclasses.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

namespace {

// Drives the user classes tab. load() opens a file and finds the three lists and the address
// field, and the helpers need it first. The class list decides what the rest of the tab shows:
// clicking a class row stores the fields of the class left behind and fills them from the new one,
// so the tests move between classes to prove that values are kept. The limit dialogs and the
// new-class dialog work on the same model.
class Classes : public EditorTest {
protected:
    void load(const char *name = "userclasses.ftpaccess") {
        open(fixture(name));
        t = tab("User Classes");
        classes = find<ListBox>(t, "Classlist");
        groups = find<ListBox>(t, "Grouplist");
        limits = find<ListBox>(t, "Limitlist");
        addresses = t->findChild<QLineEdit *>();
    }
    QCheckBox *kind(const char *text) { return byText<QCheckBox>(t, text); }
    QCheckBox *autogroup() { return byText<QCheckBox>(t, "Aut&ogroup to:"); }
    QPushButton *press(const char *text) {
        QPushButton *b = byText<QPushButton>(t, text);
        click(b);
        return b;
    }
    QStringList selectedGroups() { return selectedRows(groups); }
    int groupRow(const QString &name) { return rowOf(groups, name); }
    // Types the text key by key over the old one, as a user would. QLineEdit reports typed changes
    // through textEdited, which setText() does not emit.
    void typeInto(QLineEdit *edit, const QString &text) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    QWidget *t = nullptr;
    ListBox *classes = nullptr, *groups = nullptr, *limits = nullptr;
    QLineEdit *addresses = nullptr;
};

TEST_F(Classes, ShowsChangesAndSavesEveryClass) {
    load();
    EXPECT_EQ(rows(classes), QStringList({"local", "remote", "staff"}));
    EXPECT_FALSE(kind("&Anonymous")->isChecked());
    EXPECT_TRUE(kind("&Guest")->isChecked());
    EXPECT_TRUE(kind("&Real")->isChecked());
    EXPECT_EQ(addresses->text(), "10.0.0.* 127.0.0.1");
    EXPECT_TRUE(autogroup()->isChecked());
    // "ROOT" in the file is the group root, chosen without regard to case.
    EXPECT_EQ(selectedGroups(), QStringList({"root"}));
    // A limit row is the days and hours, a colon, then the number of users: "MoTuWe0800-1700:20"
    // allows 20 users on those days from 08:00 to 17:00. A limit of -1 in the file is shown as "no
    // limit".
    EXPECT_EQ(rows(limits), QStringList({"MoTuWe0800-1700:20", "Any: no limit"}));
    screenshot(window.get(), "tab-userclasses");

    // A change is stored when another class is selected.
    click(kind("&Anonymous"));
    clickRow(classes, 1);
    EXPECT_TRUE(kind("&Anonymous")->isChecked());
    EXPECT_FALSE(kind("&Guest")->isChecked());
    EXPECT_EQ(addresses->text(), "*");
    EXPECT_EQ(rows(limits), QStringList({"SaSu:10"}));
    clickRow(groups, groupRow("daemon"));

    // This class has no autogroup line, so the box must be cleared and the group selected for the
    // previous class must not remain.
    clickRow(classes, 2);
    EXPECT_FALSE(autogroup()->isChecked());
    EXPECT_TRUE(selectedGroups().isEmpty());
    // No other class is selected after these last changes, so saving itself has to pick up what
    // the fields hold.
    typeInto(addresses, "*.example.org");
    click(kind("&Guest"));
    expectSaved("userclasses.expected");
}

TEST_F(Classes, AGroupThisSystemLacksIsShownAndKept) {
    load();
    clickRow(classes, 1);
    ASSERT_EQ(selectedGroups(), QStringList({"qn-no-such-group"}));
    // A group that the system lacks gets an extra row at the end, set apart by italics and a
    // tooltip.
    QListWidgetItem *added = groups->item(groups->count() - 1);
    EXPECT_EQ(added->text(), "qn-no-such-group");
    EXPECT_TRUE(added->font().italic());
    EXPECT_FALSE(added->toolTip().isEmpty());
    screenshot(window.get(), "tab-userclasses-unknown-group");
    // The row belongs to that class only.
    clickRow(classes, 0);
    EXPECT_EQ(groupRow("qn-no-such-group"), -1);
    // Coming back to the class adds the row again, so the name is not lost by switching away.
    clickRow(classes, 1);
    EXPECT_EQ(selectedGroups(), QStringList({"qn-no-such-group"}));
    EXPECT_TRUE(saved().contains("\nautogroup qn-no-such-group remote\n"));

    // Unchecking the box deselects the group, and the class loses it.
    click(autogroup());
    EXPECT_TRUE(selectedGroups().isEmpty());
    // The class is still the current one here, so the save must reflect the box just unchecked
    // without a change of selection.
    EXPECT_FALSE(saved().contains("autogroup qn-no-such-group"));
    // Picking a group checks the box again.
    clickRow(groups, groupRow("root"));
    EXPECT_TRUE(autogroup()->isChecked());
    EXPECT_TRUE(saved().contains("\nautogroup root remote\n"));
}

TEST_F(Classes, MessagesWithoutAClassOrALimit) {
    // An empty file gives no classes, so there is nothing that a limit could belong to.
    open(write("none", ""));
    t = tab("User Classes");
    struct Row {
        const char *button;
        const char *text;
    } cases[] = {
        {"Add &Limit", "Limits are specific to user classes - create a class first."},
        {"Edi&t Limit", "Limits are specific to user classes - create a class first."},
        {"Delete Li&mit", "Select a class first."},
    };
    for (const Row &r : cases) {
        // Messages pile up in boxes, so it is emptied before each press; the size of 1 then counts
        // this button's message alone.
        boxes.clear();
        press(r.button);
        ASSERT_EQ(boxes.size(), 1) << r.button;
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_EQ(boxes[0].text, r.text);
        EXPECT_EQ(boxes[0].kind, KMsgExclamation);
        EXPECT_EQ(boxes[0].buttons, QStringList({"&Close"}));
    }
    // After the message no dialog may open, for Add Limit as well as for Edit Limit.
    EXPECT_TRUE(dialogs<EditLimit>().isEmpty());
}

TEST_F(Classes, MessagesWithoutASelectedLimit) {
    load();
    // The first class is current after loading but none of its limits is, so both buttons must
    // refuse and leave the two rows alone.
    for (const char *b : {"Edi&t Limit", "Delete Li&mit"}) {
        boxes.clear();
        press(b);
        ASSERT_EQ(boxes.size(), 1) << b;
        EXPECT_EQ(boxes[0].text, "You must select a limit first.");
    }
    EXPECT_EQ(rows(limits).size(), 2);
}

TEST_F(Classes, NewClassChecksItsFields) {
    load();
    struct Row {
        const char *name;
        bool anonymous;
        const char *addresses;
        // Button numbers that answer the question boxes, in order. For empty addresses, 2 refuses
        // the offered "*" and keeps the dialog open, and 1 accepts it and makes the class.
        QList<int> answers;
        const char *message;  // null: the class is made
        const char *addressesAfter;
    } cases[] = {
        {"", true, "*", {}, "Class name may not be empty.", "*"},
        {"two words", true, "*", {}, "Class name may not contain whitespaces", "*"},
        {"tab\there", true, "*", {}, "Class name may not contain whitespaces", "*"},
        {"nokind", false, "*", {}, "You must check at least one of Anonymous, Guest or Real!", "*"},
        {"noaddr", true, "", {2}, "Addresses can not be empty. Assume \u00b4*\u00b4?", ""},
        {"assumed", true, "", {1}, nullptr, "*"},
        {"full", true, "10.*", {}, nullptr, "10.*"},
    };
    for (const Row &r : cases) {
        boxes.clear();
        press("Add &class");
        auto *d = dialog<NewClass>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), "Add new user class");
        EXPECT_GE(d->width(), 320);
        EXPECT_EQ(d->minimumSize(), d->maximumSize());
        QList<QLineEdit *> edits = d->findChildren<QLineEdit *>();
        ASSERT_EQ(edits.size(), 2);
        // The first field is the name, the second the addresses; the test relies on this order.
        edits[0]->setText(QString::fromUtf8(r.name));
        edits[1]->setText(r.addresses);
        // The "nokind" row leaves the box alone and expects the complaint, so the dialog must
        // start with no kind checked.
        if (r.anonymous)
            click(byText<QCheckBox>(d, "&Anonymous"));
        // Must be set before OK is clicked, because the question is asked and answered during that
        // click.
        answers = r.answers;
        QPointer<NewClass> alive(d);
        click(byText<QPushButton>(d, "&OK"));
        if (r.message) {
            ASSERT_EQ(boxes.size(), 1) << r.name;
            EXPECT_EQ(boxes[0].text, QString::fromUtf8(r.message));
            EXPECT_EQ(boxes[0].caption, "Error");
            // Rows without answers expect a plain error with one Cancel button. The row with an
            // answer expects a question instead.
            if (r.answers.isEmpty()) {
                EXPECT_EQ(boxes[0].kind, KMsgExclamation);
                EXPECT_EQ(boxes[0].buttons, QStringList({"&Cancel"}));
            } else {
                EXPECT_EQ(boxes[0].kind, KMsgQuestion);
            }
            ASSERT_FALSE(alive.isNull()) << r.name;
            EXPECT_EQ(edits[1]->text(), r.addressesAfter);
            if (std::string(r.name) == "noaddr")
                screenshot(d, "dialog-newclass");
            // A refused entry keeps the dialog open. It is closed here and its deletion carried
            // out, so that the next round does not find the old dialog.
            click(byText<QPushButton>(d, "&Cancel"));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(alive.isNull());
        } else {
            // Only the question, where the addresses were empty.
            EXPECT_EQ(boxes.size(), r.answers.size()) << r.name;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(alive.isNull()) << r.name;
            // The new class is the last row and the current class.
            EXPECT_EQ(rows(classes).last(), r.name);
            EXPECT_EQ(classes->currentRow(), classes->count() - 1);
            EXPECT_EQ(addresses->text(), r.addressesAfter);
            EXPECT_TRUE(kind("&Anonymous")->isChecked());
        }
    }
    // Three classes were loaded, five table rows are refused and two succeed, which makes five,
    // with the new ones at the end in the order they were added.
    EXPECT_EQ(rows(classes), QStringList({"local", "remote", "staff", "assumed", "full"}));
    const QByteArray text = saved();
    EXPECT_TRUE(text.contains("\nclass assumed anonymous *\nclass full anonymous 10.*\nloginfails"));
}

TEST_F(Classes, DeletingClasses) {
    load();
    clickRow(classes, 1);
    press("D&elete class");
    EXPECT_EQ(rows(classes), QStringList({"local", "staff"}));
    // After row 1 is deleted the first class becomes current, and the fields must show its
    // settings, not those of the deleted class.
    EXPECT_EQ(classes->currentRow(), 0);
    EXPECT_EQ(addresses->text(), "10.0.0.* 127.0.0.1");
    // These two presses delete "local" and then "staff", since the selection moves on to a
    // remaining class after each deletion.
    press("D&elete class");
    press("D&elete class");
    EXPECT_TRUE(rows(classes).isEmpty());
    // The last class's settings stay on screen, belonging to no class.
    EXPECT_EQ(addresses->text(), "*.example.com");
    EXPECT_EQ(rows(limits).size(), 2);
    const QByteArray text = saved();
    EXPECT_FALSE(text.contains("class "));
    // Limits belong to a class and must leave the file along with it, even while two of them are
    // still shown in the list.
    EXPECT_FALSE(text.contains("limit "));
    boxes.clear();
    // With no class left the button does nothing and shows no message, unlike the limit buttons.
    press("D&elete class");
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(Classes, LimitsAddedEditedAndDeleted) {
    load();
    // A new limit left at its defaults.
    press("Add &Limit");
    auto *d = dialog<EditLimit>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Add limit for class local");
    EXPECT_TRUE(byText<QRadioButton>(d, "Limit &always in effect")->isChecked());
    EXPECT_TRUE(byText<QRadioButton>(d, "&No limit")->isChecked());
    // While the limit is always in effect and unlimited, the day boxes and the user count have no
    // meaning and are disabled.
    EXPECT_FALSE(byText<QCheckBox>(d, "&Monday")->isEnabled());
    EXPECT_FALSE(d->findChild<QSpinBox *>()->isEnabled());
    screenshot(d, "dialog-addlimit");
    click(byText<QPushButton>(d, "&OK"));
    // The untouched new limit reads the same as the second loaded one, which sets up the deletion
    // of a duplicate below.
    EXPECT_EQ(rows(limits), QStringList({"MoTuWe0800-1700:20", "Any: no limit", "Any: no limit"}));

    // Editing the first limit: other days and hours, a user count.
    limits->setCurrentRow(0);
    press("Edi&t Limit");
    d = dialog<EditLimit>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Edit limit for class local");
    EXPECT_TRUE(byText<QRadioButton>(d, "Limit in effect at the following &days/hours:")->isChecked());
    EXPECT_TRUE(byText<QCheckBox>(d, "&Tuesday")->isChecked());
    EXPECT_FALSE(byText<QCheckBox>(d, "&Friday")->isChecked());
    auto *spin = d->findChild<QSpinBox *>();
    EXPECT_EQ(spin->value(), 20);
    EXPECT_EQ(spin->maximum(), 999999);
    // The dialog has several line edits, so the hours field is reached through the label it is the
    // buddy of.
    auto *hours = qobject_cast<QLineEdit *>(byText<QLabel>(d, "&Hours:")->buddy());
    ASSERT_NE(hours, nullptr);
    EXPECT_EQ(hours->text(), "0800-1700");
    screenshot(d, "dialog-editlimit");
    // Toggles Tuesday off and Friday on, so MoTuWe becomes MoWeFr.
    click(byText<QCheckBox>(d, "&Tuesday"));
    click(byText<QCheckBox>(d, "&Friday"));
    hours->clear();
    // Only the eight digits are typed; the field supplies the dash, giving "0630-1310".
    QTest::keyClicks(hours, "06301310");
    EXPECT_EQ(hours->text(), "0630-1310");
    spin->setValue(35);
    click(byText<QPushButton>(d, "&OK"));
    EXPECT_EQ(rows(limits), QStringList({"MoWeFr0630-1310:35", "Any: no limit", "Any: no limit"}));

    // Two limits with one text: the first is the one deleted.
    limits->setCurrentRow(2);
    press("Delete Li&mit");
    EXPECT_EQ(rows(limits), QStringList({"MoWeFr0630-1310:35", "Any: no limit"}));
    const QByteArray text = saved();
    // The last "Any" limit is the one added above: the loaded one stood first and was deleted,
    // although the row of the added one was selected. The class also keeps its group spelled
    // "ROOT", as it was read, and no limit is written as -1.
    EXPECT_TRUE(text.contains("class local guest,real 10.0.0.* 127.0.0.1\nautogroup ROOT local\n"
                              "limit local\t35\tMoWeFr0630-1310\t/etc/msgs/busy\n"
                              "limit local\t-1\tAny\t/etc/msgs.toomany\nclass remote"))
        << text.toStdString();
}

TEST_F(Classes, EditLimitChecksAndCancels) {
    load();
    clickRow(classes, 2);
    // Two limits with the same text: Edit Limit opens the first.
    limits->setCurrentRow(1);
    press("Edi&t Limit");
    auto *d = dialog<EditLimit>();
    ASSERT_NE(d, nullptr);
    // Row 1 is selected, but the message file shown belongs to the first limit. The last line edit
    // of the dialog holds that path.
    EXPECT_EQ(d->findChildren<QLineEdit *>().last()->text(), "/etc/msgs/staff");
    // Days/hours with neither days nor hours cannot be written: refused.
    click(byText<QRadioButton>(d, "Limit in effect at the following &days/hours:"));
    click(byText<QRadioButton>(d, "&Limit to"));
    click(byText<QPushButton>(d, "&OK"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, "Check at least one day or give the hours.");
    EXPECT_EQ(boxes[0].buttons, QStringList({"&Cancel"}));
    // The same dialog must still be open after the refusal, with its choices kept.
    ASSERT_EQ(dialog<EditLimit>(), d);
    // One day without hours is enough, and gives "Su:5". Only the first row changes, which
    // confirms which of the two limits was opened.
    click(byText<QCheckBox>(d, "S&unday"));
    click(byText<QPushButton>(d, "&OK"));
    EXPECT_EQ(rows(limits), QStringList({"Su:5", "Any:5"}));
    // A new limit cancelled leaves nothing.
    press("Add &Limit");
    click(byText<QPushButton>(dialog<EditLimit>(), "&Cancel"));
    EXPECT_EQ(rows(limits), QStringList({"Su:5", "Any:5"}));
}

TEST_F(Classes, OpenLimitDialogsOutliveTheirRecords) {
    load();
    // An edit open across a reload touches nothing of the new model.
    limits->setCurrentRow(0);
    press("Edi&t Limit");
    QPointer<EditLimit> editing = dialog<EditLimit>();
    ASSERT_FALSE(editing.isNull());
    loadOther(fixture("userclasses.ftpaccess"));
    // 77 would show up in the first row if OK still wrote to a limit. The reloaded file has a
    // limit in that same place, and its 20 must stay.
    editing->findChild<QSpinBox *>()->setValue(77);
    click(byText<QPushButton>(editing, "&OK"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editing.isNull());
    EXPECT_EQ(rows(limits), QStringList({"MoTuWe0800-1700:20", "Any: no limit"}));

    // A new limit and an edit whose class is deleted meanwhile.
    press("Add &Limit");
    QPointer<EditLimit> adding = dialog<EditLimit>();
    limits->setCurrentRow(1);
    press("Edi&t Limit");
    QPointer<EditLimit> edited;
    // Two limit dialogs are open now, so a search by type alone could return either. This picks
    // the one that is not the dialog for the new limit.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *e = qobject_cast<EditLimit *>(w); e && e != adding)
            edited = e;
    ASSERT_FALSE(adding.isNull());
    ASSERT_FALSE(edited.isNull());
    // Deletes "local", the class that both open dialogs belong to, and makes "remote" current.
    press("D&elete class");
    for (QPointer<EditLimit> d : {adding, edited}) {
        click(byText<QRadioButton>(d, "&Limit to"));
        // Both dialogs must close without effect. In particular the new limit may not land in
        // "remote", whose only limit stays "SaSu:10".
        click(byText<QPushButton>(d, "&OK"));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(adding.isNull());
    EXPECT_TRUE(edited.isNull());
    EXPECT_EQ(rows(classes), QStringList({"remote", "staff"}));
    EXPECT_EQ(rows(limits), QStringList({"SaSu:10"}));
    EXPECT_FALSE(saved().contains("limit local"));
}

TEST_F(Classes, AClassWithoutKindsIsNotSaved) {
    load();
    // The save is pointed at a file that already has content, so the test can show that a refused
    // save leaves it untouched.
    const QString before = write("before", "old text\n");
    saveAnswer = before;
    // Guest and Real are the only kinds checked for "local", so two clicks leave it with none.
    click(kind("&Guest"));
    click(kind("&Real"));
    window->handleMenu(kDulmoFTPD::SaveOther);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_TRUE(boxes[0].text.startsWith("An error occured while trying to save.\n"));
    // The message has to name the class, so that the user knows which one to correct.
    EXPECT_TRUE(boxes[0].text.contains("the class \"local\" covers no kind of user")) << boxes[0].text.toStdString();
    EXPECT_EQ(slurp(before), "old text\n");
}

TEST_F(Classes, ValuesNotChangedKeepTheirBytes) {
    // Addresses and a group that are no UTF-8, and a long value, come back
    // as they were.
    const QByteArray longAddresses = "10.0.0.* " + QByteArray(1100, 'x');
    const QByteArray text = "class latin real 10.*.caf\xe9 \xff\nautogroup gr\xfcn latin\n"
                            "class long guest " + longAddresses + "\n";
    open(write("bytes", text));
    t = tab("User Classes");
    addresses = t->findChild<QLineEdit *>();
    classes = find<ListBox>(t, "Classlist");
    // Selecting each class in turn sends its values through the fields and back. That passage may
    // not rewrite bytes that do not decode as UTF-8 when the user changed nothing.
    clickRow(classes, 1);
    clickRow(classes, 0);
    const QByteArray out = saved();
    EXPECT_TRUE(out.contains("class latin real 10.*.caf\xe9 \xff\nautogroup gr\xfcn latin\n"
                             "class long guest " + longAddresses + "\n"))
        << out.toStdString();
}

} // namespace
