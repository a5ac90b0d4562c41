// The logging tab and its dialog AddRCPT.
#include "ftpwidgets.h"
#include "inputctl.h"
#include "kdulmoftpd_fixture.h"
#include "logging.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

// Drives the logging tab through the real main window: a test loads a file, clicks boxes and
// buttons as a user would, then looks at the tab and at the text a save writes. load() has to run
// first, because box(), grid(), mailControls() and addDialog() work on the pointers it fills.
// Those widgets belong to the window, so a second load(), which builds a new window, replaces them
// all.
class LoggingTab : public EditorTest {
protected:
    void load(const QString &file) {
        open(file);
        t = tab("Logging");
        recipients = find<ListBox>(t, "Recipients");
        mailFrom = find<InputCtl>(t, "Mailfrom");
        mailServer = find<InputCtl>(t, "Mailserver");
    }
    QCheckBox *box(const char *text) { return byText<QCheckBox>(t, text); }
    // The twelve kind boxes, row by row: commands, inbound, outbound, security.
    QString grid() {
        // The same three words recur in every row and just the place of the ampersand differs, so
        // each text must match its box to the letter.
        const char *texts[] = {"A&nonymous", "&Guest", "&Real", "An&onymous", "G&uest", "R&eal",
                               "Anon&ymous", "Gue&st", "Re&al", "Anony&mous", "Gues&t", "Rea&l"};
        QString s;
        // An x marks a checked box. A blank follows boxes 2, 5 and 8 but not 11, which gives four
        // groups of three such as "--x x-x x-x -x-".
        for (int i = 0; i < 12; i++)
            s += QString(box(texts[i])->isChecked() ? "x" : "-") + (i % 3 == 2 && i < 11 ? " " : "");
        return s;
    }
    // Whether every mail control is enabled (on) or every one disabled.
    bool mailControls(bool on) {
        // One control in the wrong state gives false, so a mix of enabled and disabled controls
        // fails for on and for off alike. The list's type is spelled out because the pointers in
        // it have different types.
        for (QWidget *w : std::initializer_list<QWidget *>{mailFrom->lineEdit(), mailServer->lineEdit(), recipients,
                                                          byText<QPushButton>(t, "&Add"),
                                                          byText<QPushButton>(t, "&Remove")})
            if (w->isEnabled() != on)
                return false;
        return true;
    }
    AddRCPT *addDialog() { return openedBy<AddRCPT>(t, "&Add"); }

    QWidget *t = nullptr;
    ListBox *recipients = nullptr;
    InputCtl *mailFrom = nullptr, *mailServer = nullptr;
};

TEST_F(LoggingTab, ShowsChangesAndSaves) {
    load(fixture("logging.ftpaccess"));
    EXPECT_EQ(grid(), "--x x-x x-x -x-");
    EXPECT_TRUE(box("Redirect lo&g to syslog")->isChecked());
    EXPECT_TRUE(box("E-&mail ftpadmin on uploads:")->isChecked());
    EXPECT_TRUE(mailControls(true));
    EXPECT_EQ(mailFrom->text(), "ftpd@example.com");
    EXPECT_EQ(mailServer->text(), "mail.example.com");
    EXPECT_EQ(rows(recipients), QStringList({"root@example.com", "ftp@example.com"}));
    screenshot(window.get(), "tab-logging-loaded");

    // These three clicks turn the grid from "--x x-x x-x -x-" into "x-x --x xxx -x-".
    click(box("An&onymous"));
    click(box("Gue&st"));
    click(box("A&nonymous"));
    click(box("Redirect lo&g to syslog"));
    recipients->setCurrentRow(0);
    click(byText<QPushButton>(t, "&Remove"));
    AddRCPT *d = addDialog();
    EXPECT_EQ(d->windowTitle(), "Add recipient for upload-notification");
    // Equal minimum and maximum sizes mean that the dialog cannot be resized.
    EXPECT_EQ(d->minimumSize(), d->maximumSize());
    QLineEdit *address = d->findChild<QLineEdit *>();
    // Typed key by key, so that each character is taken or refused by itself: the blank, the comma
    // and the second @ are dropped.
    QTest::keyClicks(address, "admin ,+ftp@example.com@");
    EXPECT_EQ(address->text(), "admin+ftp@example.com");
    screenshot(d, "dialog-addrcpt");
    click(byText<QPushButton>(d, "&OK"));
    EXPECT_EQ(rows(recipients), QStringList({"ftp@example.com", "admin+ftp@example.com"}));
    expectSaved("logging.expected");
}

TEST_F(LoggingTab, MailSettingsOnlyWhileTheBoxIsChecked) {
    load(fixture("logging.ftpaccess"));
    click(box("E-&mail ftpadmin on uploads:"));
    EXPECT_TRUE(mailControls(false));
    // The field is enabled by hand while the box stays unchecked: the box, not the state of the
    // field, must decide whether the mail lines are written.
    mailFrom->lineEdit()->setEnabled(true);
    mailFrom->setText("ignored@example.com");
    QByteArray text = saveOther();
    for (const char *line : {"mailfrom", "mailserver", "incmail"})
        EXPECT_FALSE(text.contains(line)) << line;
    click(box("E-&mail ftpadmin on uploads:"));
    EXPECT_TRUE(mailControls(true));
    // Just the sender is put back. The server and both recipients must have outlived the unchecked
    // box by themselves.
    mailFrom->setText("ftpd@example.com");
    text = saveOther();
    EXPECT_TRUE(text.endsWith("mailfrom ftpd@example.com\nmailserver mail.example.com\n"
                              "incmail root@example.com\nincmail ftp@example.com\n"))
        << text.toStdString();
}

TEST_F(LoggingTab, TransfersOfTwoDirections) {
    load(write("empty", ""));
    EXPECT_TRUE(mailControls(false));
    click(box("G&uest"));
    click(box("Re&al"));
    EXPECT_TRUE(saveOther().endsWith("log transfers guest inbound\nlog transfers real outbound\n"));
    EXPECT_EQ(window->model()->logTransfers, 0x22);
}

TEST_F(LoggingTab, RecipientsAddedAndRemovedLeaveNoTrace) {
    // One mail line is enough to enable the mail controls; with an empty file &Add is disabled and
    // click() would fail.
    load(write("mail", "mailfrom a@b\n"));
    AddRCPT *d = addDialog();
    d->findChild<QLineEdit *>()->setText("x@y");
    click(byText<QPushButton>(d, "&OK"));
    recipients->setCurrentRow(0);
    click(byText<QPushButton>(t, "&Remove"));
    // Nothing typed, and cancelled: nothing added.
    click(byText<QPushButton>(addDialog(), "&OK"));
    d = addDialog();
    d->findChild<QLineEdit *>()->setText("z@y");
    click(byText<QPushButton>(d, "&Cancel"));
    EXPECT_TRUE(rows(recipients).isEmpty());
    // Recipients are written after the sender, so a text that ends with the mailfrom line holds no
    // incmail line behind it.
    EXPECT_TRUE(saveOther().endsWith("\nmailfrom a@b\n"));
}

} // namespace
