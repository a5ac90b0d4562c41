// The ratios tab with its dialog AddDlFree, and the directories tab.
#include "ftpwidgets.h"
#include "inputctl.h"
#include "kdulmoftpd_fixture.h"
#include "ratios.h"
#include "userclasses.h"

#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>

namespace {

// Checks the ratios tab with its AddDlFree dialog, and the directories tab, from the loaded file
// to the saved one. Many of the tests turn on one rule: a spin box can show just the numbers in
// its range, so an untouched box must save the number the file gave, and a box the user moved must
// save what it shows. The count of failed logins and the dialog of a user limit sit on other tabs
// but are held to the same rule here. load() has to run before the helpers, which search the
// window and the tab it sets up.
class RatiosTab : public EditorTest {
protected:
    void load(const QString &file) {
        open(file);
        t = tab("Ratios");
        files = find<ListBox>(t, "Files");
        dirs = find<ListBox>(t, "Directories");
    }
    // The box is reached through its label, whose buddy it is, so this also requires that the
    // label's shortcut leads to a spin box. A buddy of another type gives null.
    QSpinBox *spin(const char *label) { return qobject_cast<QSpinBox *>(byText<QLabel>(t, label)->buddy()); }
    // The count of failed logins: a box of the security tab, read and saved
    // as the ratios tab's boxes are.
    QSpinBox *loginFails() { return find<QSpinBox>(tab("Security"), "LoginFails"); }
    QCheckBox *box(const char *text) { return byText<QCheckBox>(t, text); }
    // A null name stands for pressing the dialog's select button and taking the chooser's answer,
    // which the caller sets beforehand. dialog() takes the first visible AddDlFree, so no other
    // may be open at the time.
    void add(const char *button, const char *name) {
        click(byText<QPushButton>(t, button));
        auto *d = dialog<AddDlFree>();
        ASSERT_NE(d, nullptr);
        auto *ctl = d->findChild<InputFileCtl *>();
        if (name)
            ctl->setText(name);
        else
            click(ctl->button());
        click(byText<QPushButton>(d, "&OK"));
    }

    QWidget *t = nullptr;
    ListBox *files = nullptr, *dirs = nullptr;
};

TEST_F(RatiosTab, ShowsChangesAndSaves) {
    load(fixture("ratios.ftpaccess"));
    // Each row ties a label to its number, its upper limit and its two scope boxes. 2147483647 is
    // the largest number a QSpinBox can hold.
    struct Row {
        const char *label;
        int value, maximum;
        const char *anonymous, *guest;
        bool anonymousOn, guestOn;
    } shown[] = {
        {"&Upload/download ratio: 1:", 5, 9999, "for &anonymous users", "for &guest users", true, true},
        {"&Time limit:", 30, 99999, "for a&nonymous users", "for g&uest users", true, false},
        {"U&pload limit:", 1, 2147483647, "for an&onymous users", "for gu&est users", false, true},
        {"&Download limit:", 2000000000, 2147483647, "for anon&ymous users", "for gue&st users", true, true},
    };
    for (const Row &r : shown) {
        EXPECT_EQ(spin(r.label)->value(), r.value) << r.label;
        EXPECT_EQ(spin(r.label)->minimum(), 1) << r.label;
        EXPECT_EQ(spin(r.label)->maximum(), r.maximum) << r.label;
        EXPECT_EQ(box(r.anonymous)->isChecked(), r.anonymousOn) << r.label;
        EXPECT_EQ(box(r.guest)->isChecked(), r.guestOn) << r.label;
    }
    EXPECT_EQ(rows(files), QStringList({"/pub/README", "/pub/INDEX"}));
    EXPECT_EQ(rows(dirs), QStringList({"/pub/free"}));
    screenshot(window.get(), "tab-ratios-loaded");

    // After these clicks the time limit holds for both kinds of user and the upload/download ratio
    // for neither.
    click(box("for g&uest users"));
    click(box("for &anonymous users"));
    click(box("for &guest users"));
    spin("&Download limit:")->setValue(100);
    files->setCurrentRow(0);
    click(byText<QPushButton>(t, "&Remove"));
    add("&Add", "/pub/NEW");
    // The answer ends in a slash, but the row that is added reads "/pub/open".
    directoryAnswer = "/pub/open/";
    add("A&dd", nullptr);
    EXPECT_EQ(rows(dirs), QStringList({"/pub/free", "/pub/open"}));
    expectSaved("ratios.expected");
}

TEST_F(RatiosTab, NumbersBeyondTheBoxesAreSavedAsRead) {
    // Both numbers lie outside their boxes: 20000 is above 9999 and -5 is below 1, so the boxes
    // show 9999 and 1 while the save must still write 20000 and -5.
    load(write("big", "ul-dl-rate anonymous 20000\nlimit-time * -5\n"));
    EXPECT_EQ(spin("&Upload/download ratio: 1:")->value(), 9999);
    EXPECT_EQ(spin("&Time limit:")->value(), 1);
    QByteArray text = saveOther();
    EXPECT_TRUE(text.contains("\nul-dl-rate anonymous 20000\nlimit-time * -5\n")) << text.toStdString();
    // Changed by the user, a box's value is saved.
    spin("&Upload/download ratio: 1:")->setValue(12);
    text = saveOther();
    EXPECT_TRUE(text.contains("\nul-dl-rate anonymous 12\n")) << text.toStdString();
}

TEST_F(RatiosTab, NumbersPastTheirFieldsShowTheBoxesEdgesAndAreSavedAsRead) {
    // Numbers no field of the server's width holds: a ratio past 16 bits, a
    // time past 32, a negative count, a user count past 32 bits.
    load(write("past", "ul-dl-rate * 70000\nlimit-time * 3000000000\nloginfails -5\n"
                       "class c real *\nlimit c 3000000000 Any /m\n"));
    // The edge is what the box shows for the file's number, and moved is the line after one key
    // press inward from there: 9999 to 9998, 99999 to 99998, but 0 up to 1, since a box at its
    // minimum cannot go down.
    const struct {
        QSpinBox *box;
        int edge;
        const char *asRead, *moved;
    } rows[] = {
        {spin("&Upload/download ratio: 1:"), 9999, "\nul-dl-rate * 70000\n", "\nul-dl-rate * 9998\n"},
        {spin("&Time limit:"), 99999, "\nlimit-time * 3000000000\n", "\nlimit-time * 99998\n"},
        {loginFails(), 0, "\nloginfails -5\n", "\nloginfails 1\n"},
    };
    for (const auto &r : rows) {
        ASSERT_NE(r.box, nullptr);
        EXPECT_EQ(r.box->value(), r.edge) << r.asRead;
    }
    // The limit's dialog, confirmed untouched, keeps its count too.
    auto *limits = find<ListBox>(tab("User Classes"), "Limitlist");
    // The dialog works on the selected limit, so a row has to be current before the button is
    // clicked.
    limits->setCurrentRow(0);
    click(byText<QPushButton>(tab("User Classes"), "Edi&t Limit"));
    auto *d = dialog<EditLimit>();
    ASSERT_NE(d, nullptr);
    // The file's 3000000000 is shown as 999999, and OK must not write that number back.
    EXPECT_EQ(d->findChild<QSpinBox *>()->value(), 999999);
    click(byText<QPushButton>(d, "&OK"));
    // saved() also checks that the save raised no message box.
    QByteArray text = saved();
    for (const auto &r : rows)
        EXPECT_TRUE(text.contains(r.asRead)) << r.asRead << " in " << text.toStdString();
    // The rule was read with blanks between its fields and is written with tabs.
    EXPECT_TRUE(text.contains("\nlimit c\t3000000000\tAny\t/m\n")) << text.toStdString();

    // Moved by the user, each box saves what it shows.
    for (const auto &r : rows)
        QTest::keyClick(r.box, r.edge == 0 ? Qt::Key_Up : Qt::Key_Down);
    text = saved();
    for (const auto &r : rows)
        EXPECT_TRUE(text.contains(r.moved)) << r.moved << " in " << text.toStdString();
}

TEST_F(RatiosTab, NumbersAtTheEdgesOf64BitsAreSavedAsRead) {
    // The last numbers before each edge of a 64-bit field, and the edges,
    // untouched in their boxes and in a limit confirmed untouched; a count
    // below 0 confirmed as "No limit" keeps its number.
    const QByteArray lines = "loginfails -9223372036854775808\nlimit-time * 9223372036854775807\n"
                             "limit-upload guest -9223372036854775807\nlimit-download * 9223372036854775806\n";
    // The edges are -9223372036854775808 and 9223372036854775807; a detour through a
    // floating-point number would round the values next to them and change their last digits.
    load(write("edges", "class c real *\nlimit c 9223372036854775800 Any /m\nlimit c -7 Mo /n\n" + lines));
    auto *limits = find<ListBox>(tab("User Classes"), "Limitlist");
    // Both limits are opened and confirmed, the one with a large count and the one with -7.
    for (int row = 0; row < 2; row++) {
        limits->setCurrentRow(row);
        click(byText<QPushButton>(tab("User Classes"), "Edi&t Limit"));
        auto *d = dialog<EditLimit>();
        ASSERT_NE(d, nullptr);
        click(byText<QPushButton>(d, "&OK"));
    }
    const QByteArray text = saved();
    EXPECT_TRUE(text.contains("\nlimit c\t9223372036854775800\tAny\t/m\nlimit c\t-7\tMo\t/n\n")) << text.toStdString();
    // The loginfails line, with its line break, is cut off and looked for by itself, because the
    // save need not put it next to the others. The three limit lines left over must stand together
    // in this order.
    const QByteArray loginFailsLine = lines.left(lines.indexOf('\n') + 1);
    EXPECT_TRUE(text.contains("\n" + loginFailsLine)) << text.toStdString();
    EXPECT_TRUE(text.contains(lines.mid(loginFailsLine.size()))) << text.toStdString();
}

TEST_F(RatiosTab, ABoxTheUserMovedAwayAndBackSavesWhatItShows) {
    // Read beyond its range, a box shows its end; moved off it and back by
    // the arrow keys, it saves that end, not the file's number.
    load(write("beyond", "loginfails 200\nul-dl-rate anonymous 20000\nlimit-time guest 0\n"
                         "limit-download * 0\n"));
    // The first key leads away from the edge into the range: down from 99 and 9999, up from 1. The
    // other direction would leave the box where it is.
    const struct {
        QSpinBox *box;
        int shown;
        Qt::Key away, back;
        const char *saved;
    } rows[] = {
        {loginFails(), 99, Qt::Key_Down, Qt::Key_Up, "\nloginfails 99\n"},
        {spin("&Upload/download ratio: 1:"), 9999, Qt::Key_Down, Qt::Key_Up, "\nul-dl-rate anonymous 9999\n"},
        {spin("&Download limit:"), 1, Qt::Key_Up, Qt::Key_Down, "\nlimit-download * 1\n"},
    };
    for (const auto &r : rows) {
        ASSERT_NE(r.box, nullptr);
        EXPECT_EQ(r.box->value(), r.shown);
        QTest::keyClick(r.box, r.away);
        // Proves that the key reached the box. Without this check, a box that ignored both keys
        // would pass the comparison after the way back.
        EXPECT_NE(r.box->value(), r.shown);
        QTest::keyClick(r.box, r.back);
        EXPECT_EQ(r.box->value(), r.shown);
    }
    const QByteArray text = saved();
    for (const auto &r : rows)
        EXPECT_TRUE(text.contains(r.saved)) << r.saved << " in " << text.toStdString();
    // The box left alone keeps the file's number.
    EXPECT_TRUE(text.contains("\nlimit-time guest 0\n")) << text.toStdString();

    // A load starts afresh: untouched, the boxes save the file's numbers.
    loadOther(write("beyond-again", "loginfails 200\nul-dl-rate anonymous 20000\n"));
    const QByteArray again = saved();
    EXPECT_TRUE(again.contains("\nloginfails 200\n")) << again.toStdString();
    EXPECT_TRUE(again.contains("\nul-dl-rate anonymous 20000\n")) << again.toStdString();
}

TEST_F(RatiosTab, ASaveRefusedForAFreeNameNamesIt) {
    // Of several names, the one with a blank is the one the box names.
    load(write("free", "dl-free * /pub/README\n"));
    // The name with the blank is neither the first nor the last of the three, so a message that
    // simply named an end of the list would fail.
    add("&Add", "/pub/read me");
    add("A&dd", "/pub/open");
    // Removed beforehand, so that a file found afterwards could come from this save alone.
    QFile::remove(saveAnswer);
    window->handleMenu(kDulmoFTPD::SaveOther);
    EXPECT_FALSE(QFile::exists(saveAnswer));
    // ASSERT stops the test here when there is no box, before boxes[0] is read.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, "An error occured while trying to save.\nNot saved: the dl-free file \"/pub/read me\" "
                             "holds a blank, so it would be read back as two values.");
}

TEST_F(RatiosTab, AnOffRatioShowsOneAndIsNotWritten) {
    load(write("empty", ""));
    // The lowest number the box can show is 1, so a ratio that is off looks like 1:1; the two
    // unchecked boxes are what tells them apart.
    EXPECT_EQ(spin("&Upload/download ratio: 1:")->value(), 1);
    EXPECT_FALSE(box("for &anonymous users")->isChecked());
    EXPECT_FALSE(box("for &guest users")->isChecked());
    EXPECT_FALSE(saveOther().contains("ul-dl-rate"));
    // Removing a file's last entry writes no dl-free line.
    load(write("one", "dl-free * /pub/README\n"));
    files->setCurrentRow(0);
    click(byText<QPushButton>(t, "&Remove"));
    // The second remove button belongs to the directories. With nothing selected there, its click
    // must do nothing.
    dirs->clearSelection();
    click(byText<QPushButton>(t, "Remo&ve"));
    EXPECT_FALSE(saveOther().contains("dl-free"));
}

TEST_F(RatiosTab, ANumberTheFileDidNotGiveIsSavedAsShown) {
    // No line for any of the four: each box shows 1, and a scope ticked
    // saves the 1 the user saw, not the model's unset 0.
    load(write("empty", ""));
    for (const char *label : {"&Upload/download ratio: 1:", "&Time limit:", "U&pload limit:", "&Download limit:"})
        EXPECT_EQ(spin(label)->value(), 1) << label;
    for (const char *anonymous : {"for &anonymous users", "for a&nonymous users", "for an&onymous users",
                                  "for anon&ymous users"})
        click(box(anonymous));
    // Just the anonymous scope was ticked for each limit, so each gives one line, with the 1 that
    // its box shows.
    const QByteArray text = saveOther();
    EXPECT_TRUE(text.contains("\nul-dl-rate anonymous 1\nlimit-time anonymous 1\nlimit-upload anonymous 1\n"
                              "limit-download anonymous 1\n"))
        << text.toStdString();
    // A number the file gave stays as read, 0 included.
    load(write("zero", "limit-time guest 0\n"));
    // The file gave 0 for guests, which the box shows as 1. Ticking anonymous too widens the scope
    // from guest to *, but the box itself was not moved, so the line reads "limit-time * 0".
    click(box("for a&nonymous users"));
    EXPECT_TRUE(saveOther().contains("\nlimit-time * 0\n"));
}

TEST_F(RatiosTab, AddDlFreeDialogs) {
    load(write("empty", ""));
    // The first entry spells out its tuple type so that the braces of the second can be converted
    // to it.
    for (auto [button, caption, directory] :
         {std::tuple<const char *, const char *, bool>{"&Add", "Add freely downloadable file", false},
          {"A&dd", "Add freely downloadable directory", true}}) {
        click(byText<QPushButton>(t, button));
        auto *d = dialog<AddDlFree>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), caption);
        screenshot(d, directory ? "dialog-adddlfree-directory" : "dialog-adddlfree-file");
        // Both choosers get an answer, with different paths, so a dialog that asked the wrong one
        // would show the wrong path.
        openAnswer = "/from/the/file/chooser";
        directoryAnswer = "/from/the/directory/chooser/";
        click(d->findChild<InputFileCtl *>()->button());
        EXPECT_EQ(d->findChild<InputFileCtl *>()->text(),
                  directory ? "/from/the/directory/chooser" : "/from/the/file/chooser");
        // Cancel has to close the dialog, or dialog() could find this one again in the second
        // round.
        click(byText<QPushButton>(d, "&Cancel"));
    }
    // A path was chosen in both dialogs before Cancel, and neither may reach its list.
    EXPECT_TRUE(rows(files).isEmpty());
    EXPECT_TRUE(rows(dirs).isEmpty());
}

using DirectoriesTab = EditorTest;

TEST_F(DirectoriesTab, ShowsChangesAndSaves) {
    open(fixture("directories.ftpaccess"));
    QWidget *t = tab("Directories");
    auto *anonymous = find<InputFileCtl>(t, "AnonymousRoot");
    auto *guest = find<InputFileCtl>(t, "GuestRoot");
    auto *passwd = find<InputFileCtl>(t, "Passwd");
    auto *shadow = find<InputFileCtl>(t, "Shadow");
    EXPECT_EQ(anonymous->text(), "/home/ftp");
    EXPECT_EQ(guest->text(), "/home/guests");
    EXPECT_EQ(passwd->text(), "/etc/ftp.passwd");
    EXPECT_EQ(shadow->text(), "/etc/ftp.shadow");
    // The four buttons carry the same word with the shortcut on a different letter, so each has a
    // key of its own.
    EXPECT_EQ(anonymous->button()->text(), "&Select");
    EXPECT_EQ(guest->button()->text(), "S&elect");
    EXPECT_EQ(passwd->button()->text(), "Se&lect");
    EXPECT_EQ(shadow->button()->text(), "Sele&ct");
    screenshot(window.get(), "tab-directories-loaded");

    directoryAnswer = "/srv/ftp/";
    click(anonymous->button());
    // The final slash of a chosen directory is dropped, which leaves nothing of "/": the guest
    // field ends up empty.
    directoryAnswer = "/";
    click(guest->button());
    EXPECT_EQ(guest->text(), "");
    // Clears a value that the file gave, so the comparison below covers an emptied field beside
    // the changed ones.
    passwd->setText("");
    expectSaved("directories.expected");
}

} // namespace
