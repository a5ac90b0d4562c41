// Every class of the editor with the class name, base, slots and signals
// (in order) that its callers and connections rely on.
#include "inputctl.h"
#include "kdulmoftpd.h"
#include "logging.h"
#include "messages.h"
#include "ratios.h"
#include "security.h"
#include "uploads.h"
#include "userclasses.h"
#include "validators.h"

#include <QMetaMethod>
#include <gtest/gtest.h>

namespace {

// Compares Qt's run-time description of the editor's classes with a table written by hand.
// ownMethods() reads a class's slots or signals from its meta object, normalized() brings the
// table's signatures into the form Qt stores, and the loop at the end compares the two row by row.
// Adding, renaming, removing or reordering a slot or signal of a listed class therefore fails here
// until its row is changed to match.
struct Row {
    const QMetaObject *meta;
    // The base is the direct one: ListBox has QListWidget here, although that is a QWidget in
    // turn.
    const char *name, *base;
    // Not called slots and signals, because Qt's headers define those words as macros.
    std::vector<std::string> slotList, signalList;
};

// Gives the signatures of one kind of method, in the order in which the meta object holds them.
std::vector<std::string> ownMethods(const QMetaObject *m, QMetaMethod::MethodType type) {
    std::vector<std::string> out;
    // Methods below methodOffset() are inherited. Starting there leaves out the slots of QWidget,
    // so an "update()" in the table stands for one the class declares itself, not for QWidget's.
    for (int i = m->methodOffset(); i < m->methodCount(); i++)
        if (m->method(i).methodType() == type)
            out.push_back(m->method(i).methodSignature().toStdString());
    return out;
}

TEST(MetaObjects, ClassesSlotsAndSignals) {
    // Empty braces are a check as well: such a class must declare no slot, or no signal, of its
    // own.
    const Row rows[] = {
        {&kDulmoFTPD::staticMetaObject, "kDulmoFTPD", "QWidget", {"handleMenu(int)"},
         {"ftpaccessLoaded(ftpaccess*)", "aboutToSave()"}},
        {&UserClasses::staticMetaObject, "UserClasses", "QWidget",
         {"newClassPressed()", "deleteClassPressed()", "addLimitPressed()", "editLimitPressed()",
          "deleteLimitPressed()", "limitChanged(ftplimit*,ftpclass*)", "classAdded(ftpclass*)",
          "classDeleted(const char*const)", "groupSelected(const char*)", "autogroupSelected()",
          "classSelected(const char*)", "ftpaccessLoaded(ftpaccess*)", "update()"},
         {}},
        {&NewClass::staticMetaObject, "NewClass", "QWidget", {"okButtonPressed()", "cancelButtonPressed()"},
         {"classAdded(ftpclass*)"}},
        {&EditLimit::staticMetaObject, "EditLimit", "QWidget",
         {"okButtonPressed()", "cancelButtonPressed()", "anyPressed()", "notAnyPressed()", "noLimitPressed()",
          "limitPressed()", "selectFilePressed()"},
         {"EditLimitOk(ftplimit*,ftpclass*)"}},
        {&TimeValidator::staticMetaObject, "TimeValidator", "QValidator", {}, {}},
        {&Security::staticMetaObject, "Security", "QWidget",
         {"ftpaccessLoaded(ftpaccess*)", "update()", "addNoRetPressed()", "delNoRetPressed()",
          "noRetAdded(const char*const)"},
         {}},
        {&AddNoRet::staticMetaObject, "AddNoRet", "QWidget", {"okButtonPressed()", "cancelButtonPressed()"},
         {"noRetAdded(const char*const)"}},
        {&Messages::staticMetaObject, "Messages", "QWidget",
         {"ftpaccessLoaded(ftpaccess*)", "update()", "addMsgPressed()", "rmMsgPressed()", "addRdmPressed()",
          "rmRdmPressed()", "MessageAdded(bool,ftpmessage*)"},
         {}},
        {&AddMessage::staticMetaObject, "AddMessage", "QWidget",
         {"okButtonPressed()", "cancelButtonPressed()", "atChanged()", "clsChanged()"},
         {"MessageAdded(bool,ftpmessage*)"}},
        {&Logging::staticMetaObject, "Logging", "QWidget",
         {"ftpaccessLoaded(ftpaccess*)", "update()", "mailAdminPressed()", "addRecipientPressed()",
          "rmRecipientPressed()", "RCPTAdded(char*)"},
         {}},
        {&AddRCPT::staticMetaObject, "AddRCPT", "QWidget", {"okButtonPressed()", "cancelButtonPressed()"},
         {"RCPTAdded(char*)"}},
        {&MailValidator::staticMetaObject, "MailValidator", "QValidator", {}, {}},
        {&Ratios::staticMetaObject, "Ratios", "QWidget",
         {"ftpaccessLoaded(ftpaccess*)", "update()", "dlFreeAddPressed()", "dlFreeRmPressed()",
          "dlFreeDirAddPressed()", "dlFreeDirRmPressed()", "dlFreeAdded(bool,char*)"},
         {}},
        {&AddDlFree::staticMetaObject, "AddDlFree", "QWidget", {"okButtonPressed()", "cancelButtonPressed()"},
         {"dlFreeAdded(bool,char*)"}},
        {&Directories::staticMetaObject, "Directories", "QWidget", {"ftpaccessLoaded(ftpaccess*)", "update()"}, {}},
        {&Uploads::staticMetaObject, "Uploads", "QWidget",
         {"ftpaccessLoaded(ftpaccess*)", "update()", "addUploadPressed()", "editUploadPressed()",
          "rmUploadPressed()", "UploadAdded(ftpupload*)", "UploadEdited(ftpupload*)"},
         {}},
        {&EditUpload::staticMetaObject, "EditUpload", "QWidget",
         {"chownPressed()", "chownToPressed(const char*)", "chgrpPressed()", "chgrpToPressed(const char*)",
          "okButtonPressed()", "cancelButtonPressed()"},
         {"EditUploadDone(ftpupload*)"}},
        {&Permissions::staticMetaObject, "Permissions", "QWidget", {}, {}},
        {&InputCtl::staticMetaObject, "InputCtl", "QWidget", {}, {}},
        {&InputFileCtl::staticMetaObject, "InputFileCtl", "QWidget", {"selectPressed()"}, {}},
        {&ListBox::staticMetaObject, "ListBox", "QListWidget", {}, {"highlighted(const char*)"}},
    };
    // Written as in C++; Qt keeps each in its own normalized form.
    auto normalized = [](std::vector<std::string> list) {
        // The list came in by value, so this rewrites a copy and the rows of the table stay as
        // written.
        for (std::string &m : list)
            m = QMetaObject::normalizedSignature(m.c_str()).toStdString();
        return list;
    };
    // The checks are EXPECT and not ASSERT, so one run reports every class that differs. Each
    // message carries the class name, since the failing line is the same for all rows.
    for (const Row &r : rows) {
        // Both sides are char pointers: EXPECT_STREQ compares the characters, where EXPECT_EQ
        // would compare the addresses.
        EXPECT_STREQ(r.meta->className(), r.name);
        // superClass() is null just for a class without a meta-object base, so a row may name
        // anything derived from QObject but not QObject itself.
        EXPECT_STREQ(r.meta->superClass()->className(), r.base) << r.name;
        // Whole vectors are compared, so a missing, extra or swapped entry fails, not just a wrong
        // name.
        EXPECT_EQ(ownMethods(r.meta, QMetaMethod::Slot), normalized(r.slotList)) << r.name;
        EXPECT_EQ(ownMethods(r.meta, QMetaMethod::Signal), normalized(r.signalList)) << r.name;
    }
}

} // namespace
