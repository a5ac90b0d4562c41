// The labelled input controls and the two validators.
#include "inputctl.h"
#include "kdulmoftpd_fixture.h"
#include "validators.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using Controls = EditorTest;

// The field starts where the label ends and takes the remaining width: a label of 70 would leave
// 330 of 400, then 230 of 300. The page is never shown, so this holds without any resize event
// having reached a visible widget.
TEST_F(Controls, InputCtlLabelIsBuddyAndTheFieldTakesTheRest) {
    QWidget page;
    InputCtl labelled("&Banner", "start", &page);
    labelled.setGeometry(5, 5, 400, 30);
    EXPECT_EQ(labelled.label()->buddy(), labelled.lineEdit());
    EXPECT_EQ(labelled.label()->text(), "&Banner");
    EXPECT_EQ(labelled.text(), "start");
    EXPECT_EQ(labelled.lineEdit()->x(), labelled.label()->width());
    EXPECT_EQ(labelled.lineEdit()->width(), 400 - labelled.label()->width());
    labelled.resize(300, 30);
    EXPECT_EQ(labelled.lineEdit()->width(), 300 - labelled.label()->width());
    EXPECT_EQ(labelled.pos(), QPoint(5, 5));

    // With no label text there is no label at all, and the field has the full width.
    InputCtl bare(nullptr, nullptr, &page);
    bare.setGeometry(0, 0, 250, 30);
    EXPECT_EQ(bare.label(), nullptr);
    EXPECT_EQ(bare.lineEdit()->geometry().x(), 0);
    EXPECT_EQ(bare.lineEdit()->width(), 250);
    bare.resize(120, 30);
    EXPECT_EQ(bare.lineEdit()->width(), 120);
}

TEST_F(Controls, FieldTakesAtMost1024Characters) {
    QWidget page;
    InputCtl ctl("&Name:", nullptr, &page);
    ctl.setGeometry(0, 0, 300, 30);
    ctl.lineEdit()->setFocus();
    ctl.setText(QString(1020, 'a'));
    // Moves the cursor to the end without selecting, so the keys append. Of the seven letters
    // typed after 1020 characters, four fit: "bcde".
    ctl.lineEdit()->end(false);
    QTest::keyClicks(ctl.lineEdit(), "bcdefgh");
    EXPECT_EQ(ctl.text().size(), 1024);
    EXPECT_TRUE(ctl.text().endsWith("bcde"));
}

TEST_F(Controls, EnablingGreysOnlyTheInputs) {
    QWidget page;
    InputCtl ctl("&Name:", nullptr, &page);
    ctl.setEnabled(false);
    EXPECT_FALSE(ctl.lineEdit()->isEnabled());
    EXPECT_TRUE(ctl.label()->isEnabled());
    // Asks the base class about the control itself: it must stay enabled, since Qt disables the
    // children of a disabled widget and the label would go grey too.
    EXPECT_TRUE(ctl.QWidget::isEnabled());

    InputFileCtl file("&File:", nullptr, false, nullptr, &page);
    file.setEnabled(false);
    EXPECT_FALSE(file.input()->lineEdit()->isEnabled());
    EXPECT_FALSE(file.button()->isEnabled());
    EXPECT_TRUE(file.input()->label()->isEnabled());
    file.setEnabled(true);
    EXPECT_TRUE(file.button()->isEnabled());
}

TEST_F(Controls, InputFileCtlKeepsItsButtonAtTheRightEdge) {
    QWidget page;
    InputFileCtl ctl("&Passwd file:", "/etc/passwd", false, "Se&lect", &page);
    EXPECT_EQ(ctl.button()->text(), "Se&lect");
    // One control is narrowed step by step. With a button of 80, a width of 630 gives an input of
    // 545, the button at 550 and its last pixel at 629.
    for (int width : {630, 400, 250}) {
        ctl.setGeometry(5, 40, width, 30);
        EXPECT_EQ(ctl.input()->width(), width - ctl.button()->width() - 5) << width;
        EXPECT_EQ(ctl.button()->x(), ctl.input()->width() + 5) << width;
        EXPECT_EQ(ctl.button()->geometry().right(), width - 1) << width;
    }
    EXPECT_EQ(ctl.text(), "/etc/passwd");
    InputFileCtl plain(nullptr, nullptr, true, nullptr, &page);
    EXPECT_EQ(plain.button()->text(), "&Select");

    // Resized through a QWidget pointer, as layouts do: the control lays
    // out from its resize event once shown.
    page.show();
    ctl.show();
    // QWidget's resize is not virtual, so through the base reference the control's own resize is
    // bypassed and only the event can move the button.
    static_cast<QWidget &>(ctl).resize(500, 30);
    EXPECT_EQ(ctl.button()->geometry().right(), 499);
}

TEST_F(Controls, ChoosersFillTheFieldOrLeaveIt) {
    QWidget page;
    InputFileCtl dirCtl("&Root:", "/old", true, nullptr, &page);
    // The rows share one control and depend on their order: an empty answer must leave "/home/ftp"
    // from the row before. One slash is cut from the end, so "/" gives an empty field and "//"
    // gives "/".
    struct Row {
        QString chosen;
        QString field;
    } rows[] = {
        {"/pub/", "/pub"}, {"/", ""}, {"/home/ftp", "/home/ftp"}, {"", "/home/ftp"}, {"//", "/"},
    };
    for (const Row &r : rows) {
        directoryAnswer = r.chosen;
        click(dirCtl.button());
        EXPECT_EQ(dirCtl.text(), r.field) << r.chosen.toStdString();
    }
    ASSERT_FALSE(asked.isEmpty());
    // The chooser starts in "." although the field held a path when the button was clicked.
    EXPECT_EQ(asked.last().start, ".");
    EXPECT_EQ(asked.last().parent, &dirCtl);

    InputFileCtl fileCtl("&File:", "/etc/old", false, nullptr, &page);
    // A chosen file name is taken as it stands, with its slash at the end, unlike a directory.
    openAnswer = "/etc/msgs/";
    click(fileCtl.button());
    EXPECT_EQ(fileCtl.text(), "/etc/msgs/");
    openAnswer = "";
    click(fileCtl.button());
    EXPECT_EQ(fileCtl.text(), "/etc/msgs/");
}

TEST(Validators, TimeValidatorTable) {
    TimeValidator v;
    // pos is the cursor before the call, and out and outPos are what validate leaves behind, as it
    // may change both. "0630" gains its dash only with the cursor at the end: at 4 it becomes
    // "0630-" with the cursor at 5, at 2 it stays as it was.
    struct Row {
        QString in;
        int pos;
        QValidator::State state;
        QString out;
        int outPos;
    } rows[] = {
        {"", 0, QValidator::Acceptable, "", 0},
        {"0", 1, QValidator::Intermediate, "0", 1},
        {"0630", 4, QValidator::Intermediate, "0630-", 5},
        {"0630", 2, QValidator::Intermediate, "0630", 2},
        {"0630-1310", 9, QValidator::Acceptable, "0630-1310", 9},
        {"0630-131", 8, QValidator::Intermediate, "0630-131", 8},
        {"063-", 4, QValidator::Invalid, "063-", 4},
        {"-", 1, QValidator::Invalid, "-", 1},
        {"0630--", 6, QValidator::Invalid, "0630--", 6},
        {"0630-13-0", 8, QValidator::Invalid, "0630-13-0", 8},
        {"06a0", 3, QValidator::Invalid, "06a0", 3},
        {"0630 1310", 5, QValidator::Invalid, "0630 1310", 5},
        {"0630-13100", 10, QValidator::Intermediate, "0630-13100", 10},
        {"06301310", 8, QValidator::Intermediate, "06301310", 8},
    };
    // validate takes the text and the cursor by reference, so it gets copies and r.in stays intact
    // for the messages.
    for (Row r : rows) {
        QString in = r.in;
        int pos = r.pos;
        EXPECT_EQ(v.validate(in, pos), r.state) << r.in.toStdString();
        EXPECT_EQ(in, r.out) << r.in.toStdString();
        EXPECT_EQ(pos, r.outPos) << r.in.toStdString();
    }
}

TEST(Validators, MailValidatorTable) {
    MailValidator v;
    // Text that is Intermediate or Acceptable may stand in a field; Invalid is for what typing
    // must not produce, such as a blank, a comma, a second @ or a letter outside ASCII.
    struct Row {
        QString in;
        QValidator::State state;
    } rows[] = {
        {"", QValidator::Intermediate},
        {"root", QValidator::Intermediate},
        {"root@", QValidator::Acceptable},
        {"root@example.com", QValidator::Intermediate},
        {"a.b_c+d-e@x", QValidator::Intermediate},
        {"a b", QValidator::Invalid},
        {"a,b", QValidator::Invalid},
        {"a@b@", QValidator::Invalid},
        {"r\u00f6ot", QValidator::Invalid},
        {"<root>", QValidator::Invalid},
    };
    // The row is copied because validate needs a text it may change.
    for (Row r : rows) {
        int pos = r.in.size();
        EXPECT_EQ(v.validate(r.in, pos), r.state) << r.in.toStdString();
    }
}

TEST_F(Controls, ValidatorsWorkInTheirFields) {
    // Typed as a user types: the validator sees each keystroke.
    QLineEdit hours;
    hours.setValidator(new TimeValidator(&hours));
    // The fourth digit brings the dash with it, and the cursor has to land behind it for the next
    // keys to follow on.
    QTest::keyClicks(&hours, "0630");
    EXPECT_EQ(hours.text(), "0630-");
    EXPECT_EQ(hours.cursorPosition(), 5);
    // The line edit drops a key whose result is Invalid: the second dash and the x vanish, and 1,
    // 3, 1 and 0 remain.
    QTest::keyClicks(&hours, "-1x310");
    EXPECT_EQ(hours.text(), "0630-1310");
    EXPECT_TRUE(hours.hasAcceptableInput());

    QLineEdit mail;
    mail.setValidator(new MailValidator(&mail));
    // The blank, the comma and the second @ are refused one by one, while the keys after them
    // still go in.
    QTest::keyClicks(&mail, "ftp admin,+x@ex@ample_1.org");
    EXPECT_EQ(mail.text(), "ftpadmin+x@example_1.org");
}

} // namespace
