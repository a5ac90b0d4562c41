// The messages tab and its dialog AddMessage.
#include "ftpwidgets.h"
#include "inputctl.h"
#include "kdulmoftpd_fixture.h"
#include "messages.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

namespace {

// Tests the messages tab with the dialog that its two add buttons share, one for messages and one
// for readmes. A test loads a file, edits through the widgets, then checks the list rows and the
// saved text. load() comes first, since it opens the window and finds the tab in which
// openDialog() looks for its button.
class MessagesTab : public EditorTest {
protected:
    void load(const QString &file) {
        open(file);
        t = tab("Messages");
        messages = find<ListBox>(t, "Messagelist");
        readmes = find<ListBox>(t, "Readmelist");
        banner = find<InputFileCtl>(t, "Banner");
        hostname = find<InputCtl>(t, "Hostname");
        email = find<InputCtl>(t, "Email");
    }
    AddMessage *openDialog(const char *button) { return openedBy<AddMessage>(t, button); }
    QWidget *t = nullptr;
    ListBox *messages = nullptr, *readmes = nullptr;
    InputFileCtl *banner = nullptr;
    InputCtl *hostname = nullptr, *email = nullptr;
};

TEST_F(MessagesTab, ShowsChangesAndSaves) {
    load(fixture("messages.ftpaccess"));
    EXPECT_EQ(banner->text(), "/etc/ftpbanner");
    EXPECT_EQ(hostname->text(), "ftp.example.com");
    EXPECT_EQ(email->text(), "root@example.com");
    EXPECT_FALSE(byText<QCheckBox>(t, "Show &messages every time")->isChecked());
    EXPECT_TRUE(byText<QCheckBox>(t, "Show &readmes every time")->isChecked());
    // A row shows the file, the place in parentheses and, when the rule is tied to classes, their
    // names in brackets.
    EXPECT_EQ(rows(messages), QStringList({"/welcome.msg (login)", ".message (cwd:/pub) [local remote]"}));
    EXPECT_EQ(rows(readmes), QStringList({"README* (cwd:*) [remote]"}));
    screenshot(window.get(), "tab-messages-loaded");

    hostname->setText("");
    click(byText<QCheckBox>(t, "Show &messages every time"));

    AddMessage *d = openDialog("Add M&essage");
    EXPECT_EQ(d->windowTitle(), "Add Message");
    auto controls = d->findChildren<InputFileCtl *>();
    // The two controls are told apart by position alone: the file comes first, the directory
    // second. The other tests that take element 0 rely on this order too.
    ASSERT_EQ(controls.size(), 2);
    InputFileCtl *file = controls[0], *directory = controls[1];
    auto *classList = find<ListBox>(d, "Classlist");
    EXPECT_EQ(rows(classList), QStringList({"local", "remote", "staff"}));
    EXPECT_TRUE(byText<QRadioButton>(d, "Display at &login")->isChecked());
    // The directory matters just for a CWD rule and the list just for selected classes, so both
    // stay disabled until their radio button is clicked.
    EXPECT_FALSE(directory->input()->lineEdit()->isEnabled());
    EXPECT_FALSE(classList->isEnabled());
    click(byText<QRadioButton>(d, "Display at &CWD"));
    EXPECT_TRUE(directory->input()->lineEdit()->isEnabled());
    file->setText(".msg");
    directoryAnswer = "/incoming/";
    click(directory->button());
    // The chooser answered "/incoming/"; the field drops the final slash.
    EXPECT_EQ(directory->text(), "/incoming");
    click(byText<QRadioButton>(d, "Displa&y for selected classes:"));
    EXPECT_TRUE(classList->isEnabled());
    // Clicked in the order staff, local, yet the new row reads "[local staff]": the classes follow
    // the list, not the clicks.
    clickRow(classList, 2);
    clickRow(classList, 0);
    screenshot(d, "dialog-addmessage");
    click(byText<QPushButton>(d, "&OK"));
    EXPECT_EQ(rows(messages).last(), ".msg (cwd:/incoming) [local staff]");

    d = openDialog("Add Rea&dme");
    EXPECT_EQ(d->windowTitle(), "Add Readme");
    d->findChildren<InputFileCtl *>()[0]->setText("README");
    click(byText<QPushButton>(d, "&OK"));
    // Row 0 is the loaded "README*" rule, so the one just added is what remains.
    readmes->setCurrentRow(0);
    click(byText<QPushButton>(t, "Rem&ove Readme"));
    EXPECT_EQ(rows(readmes), QStringList({"README (login)"}));
    expectSaved("messages.expected");
}

TEST_F(MessagesTab, SelectedClassesWithNoneSelected) {
    load(write("empty", "class a real *\n"));
    AddMessage *d = openDialog("Add M&essage");
    d->findChildren<InputFileCtl *>()[0]->setText("/x");
    click(byText<QRadioButton>(d, "Displa&y for selected classes:"));
    click(byText<QPushButton>(d, "&OK"));
    // Empty brackets set "selected classes, none selected" apart from a rule without classes,
    // which shows no brackets at all.
    EXPECT_EQ(rows(messages), QStringList({"/x (login) []"}));
    // The saved rule ends with a tab and no class. Matching on into the next line proves that
    // nothing follows the tab.
    EXPECT_TRUE(saveOther().contains("\nmessage\t/x\tLOGIN\t\npasswd-check"));
}

TEST_F(MessagesTab, RemovingAndCancelling) {
    load(fixture("messages.ftpaccess"));
    // With no row selected, the remove button must leave both rules in place.
    messages->clearSelection();
    click(byText<QPushButton>(t, "Remo&ve Message"));
    EXPECT_EQ(rows(messages).size(), 2);
    AddMessage *d = openDialog("Add M&essage");
    d->findChildren<InputFileCtl *>()[0]->setText("/cancelled");
    click(byText<QPushButton>(d, "&Cancel"));
    EXPECT_EQ(rows(messages).size(), 2);
    for (int i = 0; i < 2; i++) {
        // The remaining row moves up after each removal, so taking row 0 twice empties the list of
        // two.
        messages->setCurrentRow(0);
        click(byText<QPushButton>(t, "Remo&ve Message"));
    }
    EXPECT_TRUE(rows(messages).isEmpty());
    EXPECT_FALSE(saveOther().contains("message\t"));
}

TEST_F(MessagesTab, AnEmptyMessageFileIsRefusedAtTheSave) {
    // The dialog takes an empty file name, but such a rule would read back
    // with its place field as the file.
    load(write("empty", ""));
    AddMessage *d = openDialog("Add M&essage");
    click(byText<QPushButton>(d, "&OK"));
    EXPECT_EQ(rows(messages), QStringList({" (login)"}));
    // saveOther() is used here because saved() would count the expected box as a failure.
    saveOther();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].text.contains("the file of the message rule \" (login)\" is empty")) << lastBox().toStdString();
}

TEST_F(MessagesTab, UnchangedValuesKeepTheirBytes) {
    // A banner longer than the field holds, a host name that is no UTF-8:
    // saved as read until the user changes them.
    const QByteArray longBanner = "/srv/" + QByteArray(1500, 'b');
    // The banner has 1505 bytes, of which the field shows 1024. The byte e9 followed by a dot is
    // not valid UTF-8. Only the e-mail address is edited, so the other two lines must come out as
    // they went in.
    load(write("bytes", "banner " + longBanner + "\nhostname caf\xe9.example\nemail old@example.com\n"));
    EXPECT_EQ(banner->text().size(), 1024);
    email->setText("new@example.com");
    QByteArray text = saveOther();
    EXPECT_TRUE(text.contains("\nbanner " + longBanner + "\nhostname caf\xe9.example\nemail new@example.com\n"))
        << text.toStdString();
    // Once the user sets the name, it is written from the field as UTF-8: the e9 of the file
    // becomes the two bytes c3 a9.
    hostname->setText("caf\u00e9.example");
    text = saveOther();
    EXPECT_TRUE(text.contains("\nhostname caf\xc3\xa9.example\n")) << text.toStdString();
}

} // namespace
