// The security tab and its dialog AddNoRet.
#include "ftpwidgets.h"
#include "inputctl.h"
#include "kdulmoftpd_fixture.h"
#include "security.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

namespace {

// Each test calls load() first: it opens the access file and looks up the tab and its widgets,
// which are null until then. permission() and grid() search inside that tab, so they too work only
// after load().
class SecurityTab : public EditorTest {
protected:
    void load(const QString &file) {
        open(file);
        t = tab("Security");
        noRet = find<ListBox>(t, "Noretrieves");
        fails = find<QSpinBox>(t, "LoginFails");
    }
    // The grid's box of a command (0 chmod ... 4 umask) and kind (0 anonymous, 1 guest, 2 real).
    QCheckBox *permission(const char *command, int kind) {
        return find<QCheckBox>(t, QString("%1-%2").arg(command).arg(kind));
    }
    // Draws the boxes as five groups of three, in the order of the loop, with x for checked. For
    // example "x-- -xx" means chmod is permitted to anonymous users only and delete to guest and
    // real users only.
    QString grid() {
        QString s;
        for (const char *c : {"chmod", "delete", "overwrite", "rename", "umask"}) {
            for (int k = 0; k < 3; k++)
                s += permission(c, k)->isChecked() ? 'x' : '-';
            s += ' ';
        }
        return s.trimmed();
    }
    QWidget *t = nullptr;
    ListBox *noRet = nullptr;
    QSpinBox *fails = nullptr;
};

TEST_F(SecurityTab, ShowsChangesAndSaves) {
    load(fixture("security.ftpaccess"));
    EXPECT_EQ(rows(noRet), QStringList({"core", "passwd", ".notar", "/etc/shadow"}));
    // 200 is beyond the box's range: shown at its end, saved as read.
    EXPECT_EQ(fails->maximum(), 99);
    EXPECT_EQ(fails->value(), 99);
    EXPECT_TRUE(byText<QCheckBox>(t, "Permit SITE &GROUP")->isChecked());
    EXPECT_EQ(grid(), "x-- -xx xxx --- xxx");
    EXPECT_TRUE(byText<QRadioButton>(t, "&RFC822")->isChecked());
    EXPECT_TRUE(byText<QCheckBox>(t, "Enf&orce")->isChecked());
    screenshot(window.get(), "tab-security-loaded");

    noRet->setCurrentRow(1);
    click(byText<QPushButton>(t, "&Remove"));
    click(byText<QPushButton>(t, "&Add"));
    auto *d = dialog<AddNoRet>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Add non-retrievable file/directory");
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    EXPECT_EQ(d->minimumSize(), d->maximumSize());
    screenshot(d, "dialog-addnoret");
    d->findChild<InputFileCtl *>()->setText("/var/log/");
    click(byText<QPushButton>(d, "&OK"));
    EXPECT_EQ(rows(noRet), QStringList({"core", ".notar", "/etc/shadow", "/var/log/"}));
    // A click toggles. From the grid above, umask for real users goes from x to - and rename for
    // guests from - to x, so the saved file has one new denial and one new permission.
    click(permission("umask", 2));
    click(permission("rename", 1));
    click(byText<QRadioButton>(t, "&trivial"));
    click(byText<QCheckBox>(t, "Enf&orce"));
    expectSaved("security.expected");
}

TEST_F(SecurityTab, AFreshModelPermitsEverything) {
    load(write("empty", ""));
    EXPECT_EQ(grid(), "xxx xxx xxx xxx xxx");
    EXPECT_EQ(fails->value(), 5);
    EXPECT_TRUE(byText<QRadioButton>(t, "&No")->isChecked());
    // Only the denied kinds are written, joined on one line: guest and real give "chmod no
    // guest,real". The four commands left fully checked add no line between chmod and
    // passwd-check.
    click(permission("chmod", 1));
    click(permission("chmod", 2));
    fails->setValue(7);
    const QByteArray text = saveOther();
    EXPECT_TRUE(text.contains("\nloginfails 7\nprivate no\nchmod\tno\tguest,real\npasswd-check\tnone\twarn\n"))
        << text.toStdString();
}

TEST_F(SecurityTab, EnforceStaysWithNoCheck) {
    load(write("check", "passwd-check rfc822 enforce\n"));
    click(byText<QRadioButton>(t, "&No"));
    EXPECT_TRUE(saveOther().endsWith("passwd-check\tnone\tenforce\n"));
}

TEST_F(SecurityTab, NothingSelectedOrNothingTyped) {
    load(fixture("security.ftpaccess"));
    // With no row selected, Remove must leave all four rows.
    noRet->clearSelection();
    click(byText<QPushButton>(t, "&Remove"));
    EXPECT_EQ(rows(noRet).size(), 4);
    for (const char *button : {"&OK", "&Cancel"}) {
        click(byText<QPushButton>(t, "&Add"));
        auto *d = dialog<AddNoRet>();
        ASSERT_NE(d, nullptr);
        // OK is pressed with the field empty and Cancel with a path typed. Neither may add a row.
        if (std::string(button) == "&Cancel")
            d->findChild<InputFileCtl *>()->setText("/typed/but/cancelled");
        QPointer<AddNoRet> alive(d);
        click(byText<QPushButton>(d, button));
        // Delivers pending deferred deletions now instead of waiting for the event loop, so the
        // guarded pointer can show that the dialog is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull()) << button;
    }
    EXPECT_EQ(rows(noRet).size(), 4);
    EXPECT_TRUE(saveOther().contains("\nnoretrieve core passwd .notar /etc/shadow\n"));
}

} // namespace
