// The messages tab and the dialog that builds a message or readme rule.
#include "messages.h"

#include "dialogrow.h"
#include "ftpaccess.h"
#include "inputctl.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace {

// A file control is laid out as tall as its button asks to be.
int controlHeight(InputFileCtl *c) { return c->button()->sizeHint().height(); }

} // namespace

Messages::Messages(QWidget *parent, const char *name) : Relayout(parent, name) {
    banner_ = tipped(new InputFileCtl("&Banner", nullptr, false, nullptr, this, "Banner"),
                     "The file selected here will be displayed to\nftp users before login.\n"
                     "May break compatibility with truly ancient clients.");
    hostname_ = tipped(new InputCtl("&Hostname (blank=default)", nullptr, this, "Hostname"),
                       "The hostname given here will be shown at login and for\nthe %L cookie in message files.\n"
                       "If this is blank, the canonical hostname of your system will be used.");
    email_ = tipped(new InputCtl("E-Mail of &admin (for %E):", nullptr, this, "Email"),
                    "E-Mail address returned with the %E cookie in message files.");
    messagesAlways_ = tipped(new QCheckBox(kTranslate("Show &messages every time"), this),
                             "If this is not checked, message files at CWD will be displayed only once.");
    readmesAlways_ = tipped(new QCheckBox(kTranslate("Show &readmes every time"), this),
                            "If this is not checked, hints on README files will be displayed only once.");
    messagesLabel_ = new QLabel(kTranslate("&Messages:"), this);
    messageList_ = new ListBox(this, "Messagelist");
    messagesLabel_->setBuddy(messageList_);
    readmesLabel_ = new QLabel(kTranslate("&Readmes:"), this);
    readmeList_ = new ListBox(this, "Readmelist");
    readmesLabel_->setBuddy(readmeList_);
    addMessage_ = button("Add M&essage", this);
    removeMessage_ = button("Remo&ve Message", this);
    addReadme_ = button("Add Rea&dme", this);
    removeReadme_ = button("Rem&ove Readme", this);
    connect(addMessage_, &QPushButton::clicked, this, &Messages::addMsgPressed);
    connect(removeMessage_, &QPushButton::clicked, this, &Messages::rmMsgPressed);
    connect(addReadme_, &QPushButton::clicked, this, &Messages::addRdmPressed);
    connect(removeReadme_, &QPushButton::clicked, this, &Messages::rmRdmPressed);
    fitPage(this);
}

// Works from both ends: the fields and labels flow down from the top, the buttons are anchored to
// the bottom edge, and the two lists take the height in between. A taller page therefore only
// lengthens the lists.
void Messages::layOut() {
    int y = 5;
    banner_->setGeometry(5, y, 630, controlHeight(banner_));
    y += banner_->height() + 6;
    for (InputCtl *c : {hostname_, email_}) {
        c->setGeometry(5, y, 630, c->lineEdit()->sizeHint().height());
        y += c->height() + 6;
    }
    // Both boxes share one line, so y advances once for the pair. Each is at least 310 wide and
    // grows if its translated text needs more.
    messagesAlways_->setGeometry(5, y, std::max(310, widthFor(messagesAlways_)), messagesAlways_->sizeHint().height());
    readmesAlways_->setGeometry(320, y, std::max(310, widthFor(readmesAlways_)), readmesAlways_->sizeHint().height());
    y += messagesAlways_->height() + 6;
    messagesLabel_->setGeometry(5, y, 310, messagesLabel_->sizeHint().height());
    readmesLabel_->setGeometry(320, y, 310, readmesLabel_->sizeHint().height());
    y += messagesLabel_->height() + 2;
    const int buttonH = addMessage_->sizeHint().height();
    // With a height of 400 and buttonH 30 the buttons start at 365, and lists that begin at y 170
    // are 365 - 6 - 170 = 189 high.
    const int buttonY = height() - 5 - buttonH;
    messageList_->setGeometry(5, y, 310, buttonY - 6 - y);
    readmeList_->setGeometry(320, y, 310, buttonY - 6 - y);
    // Two buttons of 150 fit under each list of 310: 5 to 155 and 165 to 315 on the left, 320 to
    // 470 and 480 to 630 on the right.
    int x[] = {5, 165, 320, 480};
    QPushButton *buttons[] = {addMessage_, removeMessage_, addReadme_, removeReadme_};
    for (int i = 0; i < 4; i++)
        buttons[i]->setGeometry(x[i], buttonY, 150, buttonH);
}

void Messages::ftpaccessLoaded(ftpaccess *model) {
    // Has to be set before refill, which reads the rules through model_ without a null test.
    model_ = model;
    bannerShown_.show(banner_, model->banner);
    hostnameShown_.show(hostname_, model->hostname);
    emailShown_.show(email_, model->email);
    messagesAlways_->setChecked(model->showMessagesAlways);
    readmesAlways_->setChecked(model->showReadmesAlways);
    refill();
}

// Rebuilds both lists from the model after a load and after each change to the rules. Row n is
// rule n of its list, and removeSelected uses the row as the model's index, so the rows must not
// be sorted or filtered here.
void Messages::refill() {
    std::vector<QByteArray> messages, readmes;
    for (const auto &r : model_->messageList)
        messages.emplace_back(QByteArray::fromStdString(r->text()));
    for (const auto &r : model_->readmeList)
        readmes.emplace_back(QByteArray::fromStdString(r->text()));
    messageList_->setRows(messages);
    readmeList_->setRows(readmes);
}

// Stores only the text fields and the two check boxes. The rules need no copying, since
// MessageAdded and removeSelected change the model directly.
void Messages::update() {
    if (!model_)
        return;
    bannerShown_.store(model_->banner, banner_->text());
    hostnameShown_.store(model_->hostname, hostname_->text());
    emailShown_.store(model_->email, email_->text());
    model_->showMessagesAlways = messagesAlways_->isChecked();
    model_->showReadmesAlways = readmesAlways_->isChecked();
}

// One dialog class serves both kinds of rule. The readme flag goes in here and comes back with the
// signal, which is how MessageAdded knows the list to extend.
void Messages::openAddMessage(bool readme) {
    auto *dialog = new AddMessage(model_, readme);
    connect(dialog, &AddMessage::MessageAdded, this, &Messages::MessageAdded);
}

void Messages::addMsgPressed() { openAddMessage(false); }
void Messages::addRdmPressed() { openAddMessage(true); }

// Takes over the rule, a bare pointer that the dialog does not free: it is passed on to the model,
// or deleted when there is none. A second receiver of the signal must not delete it too.
void Messages::MessageAdded(bool readme, ftpmessage *rule) {
    if (!model_) {
        delete rule;
        return;
    }
    if (readme)
        model_->addReadme(rule);
    else
        model_->addMessage(rule);
    refill();
}

void Messages::removeSelected(bool readme) {
    const int row = (readme ? readmeList_ : messageList_)->firstSelected();
    // A negative row means that nothing is selected, and the click is then ignored.
    if (row < 0 || !model_)
        return;
    if (readme)
        model_->removeReadmeAt(static_cast<unsigned>(row));
    else
        model_->removeMessageAt(static_cast<unsigned>(row));
    // The later rules move up by one in the model, and refilling brings the rows back in step with
    // them.
    refill();
}

void Messages::rmMsgPressed() { removeSelected(false); }
void Messages::rmRdmPressed() { removeSelected(true); }

// ---- AddMessage

AddMessage::AddMessage(ftpaccess *model, bool readme, QWidget *parent, const char *name)
    : QWidget(parent), readme_(readme), model_(model) {
    startDialog(this, name, kTranslate(readme ? "Add Readme" : "Add Message"));
    int width = 320;

    login_ = tipped(new QRadioButton(kTranslate("Display at &login"), this),
                    "Message will be displayed after a user logs in.\nThe file has to be relative to the chrooted "
                    "directory for anonymous/guest users.");
    cwd_ = tipped(new QRadioButton(kTranslate("Display at &CWD"), this),
                  "Message will be displayed when a user enters the specified directory.\nPath has to be relative "
                  "to chroot for anonymous/guest users.");
    // All four radio buttons have the dialog as parent and would otherwise exclude one another as
    // a single set. The two groups make when to display and for whom separate choices.
    auto *where = new QButtonGroup(this);
    where->addButton(login_);
    where->addButton(cwd_);
    connect(login_, &QRadioButton::clicked, this, &AddMessage::atChanged);
    connect(cwd_, &QRadioButton::clicked, this, &AddMessage::atChanged);
    login_->setChecked(true);
    const int rowH = login_->sizeHint().height();
    login_->setGeometry(5, 5, std::max(150, widthFor(login_)), rowH);
    // Starts at 165, or further right if the first text is long: a login_ of 200 ends at pixel
    // 204, which puts cwd_ at 210.
    cwd_->setGeometry(std::max(165, login_->geometry().right() + 6), 5, std::max(150, widthFor(cwd_)), rowH);
    int y = 5 + rowH + 6;

    anyClass_ = tipped(new QRadioButton(kTranslate("Display for &any class"), this),
                       "The message will be displayed to everyone");
    selectedClasses_ = tipped(new QRadioButton(kTranslate("Displa&y for selected classes:"), this),
                              "The message will be displayed only to members of the classes below.");
    // Worked out before anyClass_ is placed, because the dialog's width depends on it. An
    // anyClass_ of 200 gives max(165, 211) = 211.
    const int selectedX = std::max(165, 5 + std::max(150, widthFor(anyClass_)) + 6);
    // The dialog is as wide as its rows of radio buttons need.
    width = std::max({width, cwd_->geometry().right() + 6, selectedX + widthFor(selectedClasses_) + 5});

    file_ = tipped(new InputFileCtl("&Message file", nullptr, false, nullptr, this),
                   "Filename of the message file - remember to make this relative to chroot!");
    // The file, directory and class controls span the dialog less a margin of 5 on each side, so
    // width has to be final by now.
    file_->setGeometry(5, y, width - 10, file_->button()->sizeHint().height());
    y += file_->height() + 6;
    directory_ = tipped(new InputFileCtl("&Directory", nullptr, true, "Sele&ct", this),
                        "Directory in which the message will be displayed.\nMay be globbed: For example * means "
                        "show in every directory.\nThis is especially useful if you're using ratios.");
    directory_->setGeometry(5, y, width - 10, directory_->button()->sizeHint().height());
    y += directory_->height() + 6;

    auto *who = new QButtonGroup(this);
    who->addButton(anyClass_);
    who->addButton(selectedClasses_);
    connect(anyClass_, &QRadioButton::clicked, this, &AddMessage::clsChanged);
    connect(selectedClasses_, &QRadioButton::clicked, this, &AddMessage::clsChanged);
    anyClass_->setChecked(true);
    anyClass_->setGeometry(5, y, std::max(150, widthFor(anyClass_)), rowH);
    selectedClasses_->setGeometry(selectedX, y, std::max(150, widthFor(selectedClasses_)), rowH);
    y += rowH + 4;

    classList_ = tipped(new ListBox(this, "Classlist"),
                        "The message will be displayed to members of the classes selected here.");
    // A rule may name several classes, and okButtonPressed joins the selected ones.
    classList_->setSelectionMode(QAbstractItemView::MultiSelection);
    classList_->setRows(classNames(model_));
    const int buttonH = login_->sizeHint().height() + 8;
    // The buttons sit at the bottom of a height of 260, but at least 40 below the list's top,
    // which leaves the list 34 or more. With buttonH 32 and y 150 this is max(190, 223) = 223, and
    // the list is 67 high.
    const int buttonY = std::max(y + 40, 260 - 5 - buttonH);
    classList_->setGeometry(5, y, width - 10, buttonY - 6 - y);
    okCancelRow(this, ok_, cancel_, width, buttonY);
    fixDialogSize(this, width, 260);
    // setChecked does not emit clicked, so both slots are called by hand to match the defaults:
    // the directory is disabled for a login message and the class list for any class.
    atChanged();
    clsChanged();
    show();
}

// The directory matters only for a message shown on entering one. Disabling the field keeps its
// text, and okButtonPressed passes that text on in both cases.
void AddMessage::atChanged() { directory_->setEnabled(cwd_->isChecked()); }

// A selection made earlier stays in the disabled list, which is why okButtonPressed asks the radio
// button and not the list whether the rule is limited.
void AddMessage::clsChanged() { classList_->setEnabled(selectedClasses_->isChecked()); }

void AddMessage::okButtonPressed() {
    QByteArray classes;
    const bool limited = selectedClasses_->isChecked();
    if (limited)
        for (int row : classList_->selectedRows()) {
            // Puts one space between names and none at the ends: the rows staff and friends give
            // "staff friends".
            if (!classes.isEmpty())
                classes += ' ';
            classes += classList_->rowBytes(row);
        }
    // A null class list stands for any class, while a limited rule with nothing selected passes an
    // empty string. The byte arrays made from the fields live only until this statement ends.
    rule_ = new ftpmessage(readme_, login_->isChecked(), toBytes(file_->text()).constData(),
                           toBytes(directory_->text()).constData(), limited ? classes.constData() : nullptr);
    // The receiver owns the rule from here on, so the dialog neither deletes it nor uses it again.
    emit MessageAdded(readme_, rule_);
    close();
}

// Nothing is emitted, and as the rule is created only on OK, there is nothing to free.
void AddMessage::cancelButtonPressed() { close(); }
