// The uploads tab with its dialog EditUpload and the Permissions widget.
#include "ftpwidgets.h"
#include "inputctl.h"
#include "kdulmoftpd_fixture.h"
#include "uploads.h"

#include <QCheckBox>
#include <QLabel>

namespace {

// Drives the uploads tab and the rule dialogs opened from it. load() must come first, since it
// finds the tab and the rule list. edit() and add() both go through opened(), which stores the
// lists and the mode boxes of the dialog opened last, so owners, groups, permissions and modeBox()
// refer to that dialog until the next one is opened.
class UploadsTab : public EditorTest {
protected:
    void load(const QString &file) {
        open(file);
        t = tab("Uploads");
        list = find<ListBox>(t, "Uploadlist");
    }
    EditUpload *edit(int row) {
        // Edit works on the current row, so the row is set before the button is pressed.
        list->setCurrentRow(row);
        return opened("&Edit");
    }
    EditUpload *add() { return opened("&Add"); }
    // The dialog the tab's button opened, with its lists and mode boxes.
    EditUpload *opened(const char *button) {
        auto *d = openedBy<EditUpload>(t, button);
        // On null the three members keep their former values, so a caller must not use them after
        // a failed opening.
        if (!d)
            return nullptr;
        owners = find<ListBox>(d, "Owners");
        groups = find<ListBox>(d, "Groups");
        permissions = find<Permissions>(d, "Permissions");
        return d;
    }
    // The object name holds the bit as four octal digits padded with zeros: 040 gives "mode0040"
    // and 02000 gives "mode2000".
    QCheckBox *modeBox(int bit) { return find<QCheckBox>(permissions, QString("mode%1").arg(bit, 4, 8, QChar('0'))); }
    void ok(EditUpload *d) { click(byText<QPushButton>(d, "&OK")); }

    QWidget *t = nullptr;
    ListBox *list = nullptr, *owners = nullptr, *groups = nullptr;
    Permissions *permissions = nullptr;
};

TEST_F(UploadsTab, ShowsEditsRemovesAddsAndSaves) {
    load(fixture("uploads.ftpaccess"));
    // A row shows root, directory, yes or no, then owner.group where they are set. Mode and
    // directory permission are not part of the text, so changes to them have to be checked in the
    // dialog or in the saved file.
    EXPECT_EQ(rows(list), QStringList({"/home/ftp /incoming: yes daemon.bin", "/home/ftp /pub: no",
                                       "/home/ftp /drop: yes qn-nobody-here.qn-no-group",
                                       "/home/ftp /up: yes ROOT.root"}));
    screenshot(window.get(), "tab-uploads-loaded");

    EditUpload *d = edit(0);
    EXPECT_EQ(d->windowTitle(), "Edit upload");
    EXPECT_EQ(d->minimumSize(), d->maximumSize());
    EXPECT_EQ(find<InputFileCtl>(d, "Root")->text(), "/home/ftp");
    EXPECT_EQ(find<InputFileCtl>(d, "Directory")->text(), "/incoming");
    EXPECT_TRUE(byText<QCheckBox>(d, "&Permit uploads; permissions:")->isChecked());
    EXPECT_TRUE(byText<QCheckBox>(d, "&Change owner of uploaded files:")->isChecked());
    EXPECT_TRUE(byText<QCheckBox>(d, "C&hange group of uploaded files:")->isChecked());
    EXPECT_TRUE(byText<QCheckBox>(d, "Permit creating new d&irectories")->isChecked());
    EXPECT_EQ(selectedRows(owners), QStringList({"daemon"}));
    EXPECT_EQ(selectedRows(groups), QStringList({"bin"}));
    EXPECT_EQ(permissions->value(), 0640);
    screenshot(d, "dialog-editupload");
    // 0640 has neither of these two bits, so both clicks set one: 0640 + 02000 + 04 = 02644.
    click(modeBox(02000));
    click(modeBox(04));
    EXPECT_EQ(permissions->value(), 02644);
    ok(d);
    EXPECT_EQ(rows(list)[0], "/home/ftp /incoming: yes daemon.bin");

    // Owner "ROOT" is shown as the user root and kept as written.
    d = edit(3);
    EXPECT_EQ(selectedRows(owners), QStringList({"root"}));
    EXPECT_EQ(permissions->value(), 0755);
    // These are the seven bits of 0755. The two write bits left out, 020 and 02, are covered by
    // the comparison of the whole value above.
    for (int bit : {0400, 0200, 0100, 040, 010, 04, 01})
        EXPECT_TRUE(modeBox(bit)->isChecked()) << bit;
    find<InputFileCtl>(d, "Directory")->setText("/upload");
    ok(d);

    // Owner and group unknown here: shown, and kept on OK.
    d = edit(2);
    EXPECT_EQ(selectedRows(owners), QStringList({"qn-nobody-here"}));
    EXPECT_EQ(selectedRows(groups), QStringList({"qn-no-group"}));
    // An owner that the system does not know is added as the last row, in italics.
    EXPECT_TRUE(owners->item(owners->count() - 1)->font().italic());
    screenshot(d, "dialog-editupload-unknown-owner");
    ok(d);

    // Row 1 is the "/pub: no" rule. The rows after it move up, so row numbers used before this
    // point no longer fit.
    list->setCurrentRow(1);
    click(byText<QPushButton>(t, "&Remove"));
    EXPECT_EQ(rows(list).size(), 3);

    d = add();
    // A new rule starts with no owner chosen and mode 0600.
    EXPECT_TRUE(selectedRows(owners).isEmpty());
    EXPECT_EQ(permissions->value(), 0600);
    // The click on Root's button asks for a directory and gets this answer, so it must be set
    // before the click.
    directoryAnswer = "/home/ftp/";
    click(find<InputFileCtl>(d, "Root")->button());
    find<InputFileCtl>(d, "Directory")->setText("/new");
    click(byText<QCheckBox>(d, "&Permit uploads; permissions:"));
    // Choosing an owner checks the "Change owner" box by itself; the test does not click the box.
    clickRow(owners, rowOf(owners, "daemon"));
    EXPECT_TRUE(byText<QCheckBox>(d, "&Change owner of uploaded files:")->isChecked());
    clickRow(groups, rowOf(groups, "daemon"));
    // The group leaves the owner's selection as it was.
    EXPECT_EQ(selectedRows(owners), QStringList({"daemon"}));
    ok(d);
    expectSaved("uploads.expected");
}

TEST_F(UploadsTab, ReloadingShowsOnlyTheNewRules) {
    load(fixture("uploads.ftpaccess"));
    // The first file gave four rows. Exactly two may remain, with nothing carried over from the
    // earlier model.
    loadOther(write("two", "upload /a /1 yes\nupload /b /2 no\n"));
    EXPECT_EQ(rows(list), QStringList({"/a /1: yes", "/b /2: no"}));
    // Without a selected row, Edit opens no dialog and Remove takes nothing away.
    list->clearSelection();
    click(byText<QPushButton>(t, "&Edit"));
    click(byText<QPushButton>(t, "&Remove"));
    EXPECT_EQ(dialog<EditUpload>(), nullptr);
    EXPECT_EQ(rows(list).size(), 2);
}

TEST_F(UploadsTab, OwnerBoxAndCancel) {
    load(write("rule", "upload /r /d yes daemon daemon 0600 nodirs\n"));
    EditUpload *d = edit(0);
    // Unchecking the box both clears the selection and disables the list, so no owner can linger
    // unseen.
    click(byText<QCheckBox>(d, "&Change owner of uploaded files:"));
    EXPECT_TRUE(selectedRows(owners).isEmpty());
    EXPECT_FALSE(owners->isEnabled());
    ok(d);
    // The group goes with the owner: although daemon was loaded as the group, neither the row nor
    // the saved line has anything after "yes". Mode 0600 with nodirs raises no message here,
    // unlike the 0640 of the next test.
    EXPECT_EQ(rows(list), QStringList({"/r /d: yes"}));

    d = add();
    find<InputFileCtl>(d, "Root")->setText("/cancelled");
    click(byText<QPushButton>(d, "&Cancel"));
    EXPECT_EQ(rows(list).size(), 1);
    EXPECT_TRUE(saveOther().contains("\nupload\t/r\t/d\tyes\nloginfails"));
}

TEST_F(UploadsTab, PermissionsNeedAnOwnerAndAGroup) {
    // Without them the file cannot hold the mode or the directory part.
    load(write("rule", "upload /r /d yes daemon daemon 0640 nodirs\n"));
    EditUpload *d = edit(0);
    click(byText<QCheckBox>(d, "C&hange group of uploaded files:"));
    ok(d);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, "The permissions and the creating of directories are kept only when the owner and "
                             "the group of uploaded files are changed too.");
    EXPECT_EQ(boxes[0].buttons, QStringList({"&Cancel"}));
    // The refused OK leaves the same dialog open, so the user can correct the entry.
    ASSERT_EQ(dialog<EditUpload>(), d);
    // Clearing 040 turns 0640 into 0600. That mode needs no group to hold it, so the second OK
    // passes without another message and the rule is saved with the owner alone.
    click(modeBox(040));
    ok(d);
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(rows(list), QStringList({"/r /d: yes daemon"}));
    EXPECT_TRUE(saveOther().contains("\nupload\t/r\t/d\tyes\tdaemon\nloginfails"));
}

TEST_F(UploadsTab, ModeZeroAndDirectoriesSurviveASave) {
    load(write("rule", "upload /r /d yes daemon daemon 0600 nodirs\n"));
    EditUpload *d = edit(0);
    // Taking 0400 and 0200 from 0600 leaves 0, which must be kept as a real mode and not be taken
    // for a missing one. It is written as "00", and dirs is followed by a mode of its own, 0700.
    click(modeBox(0400));
    click(modeBox(0200));
    click(byText<QCheckBox>(d, "Permit creating new d&irectories"));
    ok(d);
    const QByteArray text = saveOther();
    EXPECT_TRUE(text.contains("\nupload\t/r\t/d\tyes\tdaemon\tdaemon\t00\tdirs\t0700\n")) << text.toStdString();
    // saveAnswer is the path that the save went to, so this reads the written file back and proves
    // that 00 and dirs survive the whole round trip.
    loadOther(saveAnswer);
    EXPECT_EQ(window->model()->uploadAt(0)->mode, 0);
    EXPECT_TRUE(window->model()->uploadAt(0)->dirs);
}

TEST_F(UploadsTab, OpenEditorsOutliveTheirRules) {
    load(fixture("uploads.ftpaccess"));
    // Two dialogs are open at once. The rule of one vanishes through the reload, that of the other
    // through Remove.
    QPointer<EditUpload> acrossReload = edit(0);
    QPointer<EditUpload> acrossRemove = edit(3);
    list->setCurrentRow(3);
    click(byText<QPushButton>(t, "&Remove"));
    loadOther(write("other", "upload /x /y no\n"));
    for (QPointer<EditUpload> d : {acrossReload, acrossRemove}) {
        ASSERT_FALSE(d.isNull());
        find<InputFileCtl>(d, "Directory")->setText("/changed");
        // OK on a dialog whose rule is gone must still close it, but "/changed" may not reach the
        // new model, where row 0 is now a different rule.
        ok(d);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(acrossReload.isNull());
    EXPECT_TRUE(acrossRemove.isNull());
    EXPECT_EQ(rows(list), QStringList({"/x /y: no"}));
}

TEST_F(UploadsTab, TheTableHoldsAtMost1024Rules) {
    QByteArray text;
    // Each rule gets its own directory, and the loop fills the table to the last place, so the one
    // added below is the first too many.
    for (int i = 0; i < ftpaccess::maxUploads; i++)
        text += "upload /r /d" + QByteArray::number(i) + " no\n";
    load(write("full", text));
    EditUpload *d = add();
    find<InputFileCtl>(d, "Root")->setText("/r");
    find<InputFileCtl>(d, "Directory")->setText("/one-more");
    ok(d);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, "The access file holds at most 1024 upload rules: this one was not added.");
    EXPECT_EQ(window->model()->uploadCount(), ftpaccess::maxUploads);
}

// Tests the widget on a bare page, without the editor window or an access file.
TEST(PermissionsWidget, ModeBoxesAndLayout) {
    QWidget page;
    Permissions p(0755, &page);
    EXPECT_EQ(p.value(), 0755);
    p.setMode(04711);
    EXPECT_EQ(p.value(), 04711);
    p.setGeometry(10, 20, 400, p.minimumHeight());
    QList<QCheckBox *> boxes = p.findChildren<QCheckBox *>();
    ASSERT_EQ(boxes.size(), 12);
    for (QCheckBox *b : boxes) {
        // The columns start at x = 5, 105, 205 and so on, measured inside the widget, so its own
        // offset of 10 plays no part. A width of 95 leaves 5 pixels before the next column.
        EXPECT_EQ((b->x() - 5) % 100, 0) << b->text().toStdString();
        EXPECT_EQ(b->width(), 95);
    }
    for (const char *head : {"Special:", "Owner:", "Group:", "Other:"}) {
        bool found = false;
        for (QLabel *l : p.findChildren<QLabel *>())
            found = found || l->text() == head;
        EXPECT_TRUE(found) << head;
    }
    // Disabling the widget disables its children too, so each mode box must report it.
    p.setEnabled(false);
    for (QCheckBox *b : boxes)
        EXPECT_FALSE(b->isEnabled());
}

} // namespace
