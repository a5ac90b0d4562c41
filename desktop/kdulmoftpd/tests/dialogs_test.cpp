// Every dialog takes Return and keypad Enter as its default button, "&OK":
// typed into its field, either key adds what the dialog holds and closes
// it; on a focused "&Cancel" the key cancels.
#include "ftpwidgets.h"
#include "inputctl.h"
#include "kdulmoftpd_fixture.h"
#include "logging.h"
#include "messages.h"
#include "ratios.h"
#include "security.h"
#include "uploads.h"
#include "userclasses.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

// One dialog to test: the tab and button text that open it, how to fill it, and the row that
// proves its content reached the tab.
struct ReturnRow {
    const char *name;
    const char *tab, *button;
    // Fills the dialog; gives the line edit the key goes to.
    std::function<QLineEdit *(QWidget *)> fill;
    const char *listed;  // the row the tab shows afterwards
};

// GoogleTest finds this by its name and shows the row's name in messages; otherwise it would print
// the struct's raw bytes.
void PrintTo(const ReturnRow &r, std::ostream *os) { *os << r.name; }

// Types into the dialog's file control of that name (its first without).
QLineEdit *typed(QWidget *dialog, const char *text, const char *control = nullptr) {
    // The name is needed where a dialog has more than one file control, as EditUpload has with
    // "Root" and "Directory".
    auto *ctl = control ? dialog->findChild<InputFileCtl *>(control) : dialog->findChildren<InputFileCtl *>().value(0);
    ctl->setText(text);
    return ctl->input()->lineEdit();
}

// Button texts include the & of the accelerator, and this tells the two buttons on the Ratios tab
// apart: "&Add" for files, "A&dd" for directories.
const ReturnRow returnRows[] = {
    {"NewClass", "User Classes", "Add &class",
     [](QWidget *d) {
         QList<QLineEdit *> edits = d->findChildren<QLineEdit *>();
         edits[0]->setText("staff");
         edits[1]->setText("*");
         for (QCheckBox *b : d->findChildren<QCheckBox *>())
             if (b->text() == "&Anonymous")
                 b->setChecked(true);
         return edits[0];
     },
     "staff"},
    {"EditLimit", "User Classes", "Add &Limit",
     [](QWidget *d) { return d->findChildren<QLineEdit *>().value(0); }, "Any: no limit"},
    {"AddNoRet", "Security", "&Add", [](QWidget *d) { return typed(d, "/etc/zz"); },
     "/etc/zz"},
    {"AddMessage", "Messages", "Add M&essage", [](QWidget *d) { return typed(d, ".msg"); },
     ".msg (login)"},
    {"AddRCPT", "Logging", "&Add",
     [](QWidget *d) {
         auto *edit = d->findChild<QLineEdit *>();
         edit->setText("zz@example.com");
         return edit;
     },
     "zz@example.com"},
    {"AddDlFree file", "Ratios", "&Add", [](QWidget *d) { return typed(d, "/pub/zz"); },
     "/pub/zz"},
    {"AddDlFree directory", "Ratios", "A&dd", [](QWidget *d) { return typed(d, "/pub/dd"); },
     "/pub/dd"},
    {"EditUpload", "Uploads", "&Add",
     [](QWidget *d) {
         // Both fields are filled, but the key goes to the one returned last, "Root". The rest
         // keeps the dialog's defaults, which the listed row shows as "no".
         typed(d, "/d", "Directory");
         return typed(d, "/r", "Root");
     },
     "/r /d: no"},
};

class ReturnKeys : public EditorTest, public testing::WithParamInterface<ReturnRow> {
protected:
    // The dialog the tab's button opened, beside the windows open before.
    QWidget *openDialog(QWidget *tab, const char *button) {
        // The dialog is not returned by the click, so it is found by comparison: a visible
        // top-level window that was not there before and that is deleted on close.
        const QWidgetList before = QApplication::topLevelWidgets();
        click(byText<QPushButton>(tab, button));
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!before.contains(w) && w->isVisible() && w->testAttribute(Qt::WA_DeleteOnClose))
                return w;
        // This records the failure without leaving the function; the null result then stops the
        // test at the caller's assertion.
        ADD_FAILURE() << button << " opened no dialog";
        return nullptr;
    }
    // Looks through all lists of the tab, as a tab such as Ratios has two.
    static bool listed(QWidget *tab, const QString &row) {
        for (ListBox *list : tab->findChildren<ListBox *>())
            if (rows(list).contains(row))
                return true;
        return false;
    }
};

TEST_P(ReturnKeys, PressTheDefaultButton) {
    const ReturnRow &r = GetParam();
    const struct {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"Return", Qt::Key_Return, Qt::NoModifier}, {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}};
    // Each key gets a newly opened file and a dialog of its own, so neither depends on what the
    // other one left.
    for (const auto &k : keys) {
        // A class for the limits, the mail on for the recipients.
        open(write("classes", "class local real *\nmailserver mail.example.com\n"));
        QWidget *t = tab(r.tab);
        // The dialog may be deleted once it closes; QPointer then turns null by itself, which is
        // why isNull is asked before isVisible below.
        QPointer<QWidget> d = openDialog(t, r.button);
        ASSERT_FALSE(d.isNull());
        QLineEdit *field = r.fill(d);
        ASSERT_NE(field, nullptr);
        QTest::keyClick(field, k.key, k.modifiers);
        EXPECT_TRUE(d.isNull() || !d->isVisible()) << k.name << ": the dialog is still open";
        EXPECT_TRUE(listed(t, r.listed)) << k.name;
        // A dialog that refused its content would have put up a message box, and the last one is
        // quoted in the failure.
        EXPECT_TRUE(boxes.isEmpty()) << k.name << ": " << lastBox().toStdString();
        // Deletion on close is only posted as an event. Sending it here removes the closed dialog
        // before the next key's round; this event type has to be named to be delivered without
        // returning to the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ReturnKeys, testing::ValuesIn(returnRows), [](const auto &info) {
    // Test names may not contain blanks, so "AddDlFree file" becomes "AddDlFree_file". The cast is
    // there because isalnum is undefined for negative char values.
    std::string name = info.param.name;
    for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

using ReturnKey = EditorTest;

TEST_F(ReturnKey, OnAFocusedCancelCancels) {
    open(write("empty", ""));
    QWidget *t = tab("Security");
    click(byText<QPushButton>(t, "&Add"));
    QPointer<AddNoRet> d = dialog<AddNoRet>();
    ASSERT_FALSE(d.isNull());
    // The field is filled on purpose: if Return pressed "&OK" despite the focus, "/etc/zz" would
    // appear in a list and the last check would fail.
    d->findChild<InputFileCtl *>()->setText("/etc/zz");
    QPushButton *cancel = byText<QPushButton>(d, "&Cancel");
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_TRUE(d.isNull() || !d->isVisible());
    for (ListBox *list : t->findChildren<ListBox *>())
        EXPECT_FALSE(rows(list).contains("/etc/zz"));
}

} // namespace
