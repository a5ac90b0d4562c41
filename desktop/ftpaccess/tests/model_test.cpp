// The access-file model on its own: defaults, list operations, growth and
// the list texts the editor's tabs show.
#include "ftpaccess.h"

#include <gtest/gtest.h>

namespace {

TEST(AccessModel, FreshModelHasTheDefaults) {
    ftpaccess m;
    // A model nobody has loaded into must already hold usable values, so these numbers are part of
    // its contract: five login failures, and 7 in each of the five permission masks.
    EXPECT_EQ(m.loginFails, 5);
    for (uint16_t mask : {m.chmodMask, m.deleteMask, m.overwriteMask, m.renameMask, m.umaskMask})
        EXPECT_EQ(mask, 7);
    EXPECT_EQ(m.passwdCheck, 0);
    EXPECT_EQ(m.numClasses, 0u);
    EXPECT_EQ(m.nextClass(nullptr), nullptr);
    EXPECT_EQ(m.firstMessage(), nullptr);
    EXPECT_EQ(m.firstReadme(), nullptr);
    EXPECT_EQ(m.firstUpload(), nullptr);
    EXPECT_TRUE(m.noretrieveList.isEmpty());
    EXPECT_TRUE(m.incmailList.isEmpty());
    EXPECT_TRUE(m.dlFreeList.isEmpty());
    EXPECT_TRUE(m.dlFreeDirList.isEmpty());
    EXPECT_EQ(m.anonymousRoot.get(), nullptr);
}

TEST(AccessModel, ClearResetsEveryField) {
    ftpaccess m;
    // Each directive here is meant to move something away from its default, so that the checks
    // after clear() would fail for a field it forgot. The loginfails value of 9, for example, has
    // to come back as 5.
    m.loadText("class a real *\nloginfails 9\nchmod no real\nbanner b\nincmail x\nupload /r /d\n"
               "message m login\nreadme r login\nlog syslog\nul-dl-rate * 3\n");
    m.clear();
    EXPECT_EQ(m.numClasses, 0u);
    EXPECT_EQ(m.loginFails, 5);
    EXPECT_EQ(m.chmodMask, 7);
    EXPECT_EQ(m.banner.get(), nullptr);
    EXPECT_TRUE(m.incmailList.isEmpty());
    EXPECT_FALSE(m.mailOnUpload);
    EXPECT_EQ(m.uploadCount(), 0);
    EXPECT_EQ(m.numMessages, 0u);
    EXPECT_EQ(m.numReadmes, 0u);
    EXPECT_FALSE(m.logSyslog);
    EXPECT_EQ(m.ulDlRateKind, 0);
}

// The class is made on the heap and the tests keep only plain pointers to it without deleting it:
// addClass takes it over.
ftpclass *named(const char *name) {
    auto *c = new ftpclass;
    c->setName(name);
    return c;
}

TEST(AccessModel, ClassesKeepTheirOrderAcrossGrowth) {
    ftpaccess m;
    std::vector<ftpclass *> added;
    // The pointers are kept in the order of adding and compared by identity below. Growing the
    // list may move its entries, but the class objects must stay at their addresses, since callers
    // hold on to them.
    for (int i = 0; i < 120; i++) {
        added.push_back(named(("c" + std::to_string(i)).c_str()));
        m.addClass(added.back());
    }
    EXPECT_EQ(m.numClasses, 120u);
    int i = 0;
    // A null argument starts the walk at the first class and a null result ends it. The counter is
    // checked afterwards because a walk that stopped early would otherwise pass.
    for (ftpclass *c = m.nextClass(nullptr); c; c = m.nextClass(c), i++)
        EXPECT_EQ(c, added[i]) << i;
    EXPECT_EQ(i, 120);
}

TEST(AccessModel, RemovingClasses) {
    ftpaccess m;
    m.addClass(named("only"));
    // Removing the last remaining class must leave a list that can still be walked, with null as
    // its first entry.
    m.removeClass("only");
    EXPECT_EQ(m.nextClass(nullptr), nullptr);

    ftpclass *a = named("a"), *b = named("b"), *c = named("c");
    m.addClass(a);
    m.addClass(b);
    m.addClass(c);
    // An unknown name is no error and changes nothing.
    m.removeClass("nobody");
    EXPECT_EQ(m.numClasses, 3u);
    m.removeClass("b");
    EXPECT_EQ(m.numClasses, 2u);
    EXPECT_EQ(m.nextClass(nullptr), a);
    EXPECT_EQ(m.nextClass(a), c);
    EXPECT_EQ(m.nextClass(c), nullptr);

    // Every class of that name goes; a null name matches only a null name.
    m.addClass(named("a"));
    // This class is given no name, so its name is null. The list is now a, c, a, unnamed; removing
    // "a" takes the first and third entries and leaves c at index 0 and the unnamed class at index
    // 1.
    m.addClass(new ftpclass);
    m.removeClass("a");
    EXPECT_EQ(m.numClasses, 2u);
    EXPECT_EQ(m.findClass(nullptr), m.classList[1].get());
    m.removeClass(nullptr);
    EXPECT_EQ(m.numClasses, 1u);
    EXPECT_EQ(m.findClass("c"), c);
    // Names are compared with their case: "C" does not find "c".
    EXPECT_EQ(m.findClass("C"), nullptr);

    // A class that was not added has no successor. The lookup must end with null and not fall back
    // to the first class, which is what a null argument gives.
    ftpclass stranger;
    EXPECT_EQ(m.nextClass(&stranger), nullptr);
}

TEST(AccessModel, MessageAndReadmeLists) {
    ftpaccess m;
    // The second argument chooses between a login message and one for a directory change, as the
    // texts in ListTexts show. The first is true for the readme entry further down.
    auto *m1 = new ftpmessage(false, true, "/welcome", nullptr, nullptr);
    auto *m2 = new ftpmessage(false, false, ".message", "*", nullptr);
    auto *m3 = new ftpmessage(false, false, ".m3", "/x", nullptr);
    m.addMessage(m1);
    m.addMessage(m2);
    m.addMessage(m3);
    EXPECT_EQ(m.firstMessage(), m1);
    EXPECT_EQ(m.nextMessage(m1), m2);
    EXPECT_EQ(m.nextMessage(m3), nullptr);
    // The count used as an index is one past the last entry and must give null.
    EXPECT_EQ(m.messageAt(m.numMessages), nullptr);
    m.removeMessage(m2);
    EXPECT_EQ(m.nextMessage(m1), m3);
    // Two messages are left, so index 5 is out of range and the call must change nothing.
    m.removeMessageAt(5);
    EXPECT_EQ(m.numMessages, 2u);
    m.removeMessageAt(0);
    EXPECT_EQ(m.firstMessage(), m3);
    // This message lives on the stack and is not in the list. Removal goes by address, so it must
    // find nothing and above all not delete the object.
    ftpmessage stranger(false, true, "x", nullptr, nullptr);
    m.removeMessage(&stranger);
    EXPECT_EQ(m.nextMessage(&stranger), nullptr);
    EXPECT_EQ(m.numMessages, 1u);

    auto *r = new ftpmessage(true, true, "README", nullptr, nullptr);
    m.addReadme(r);
    EXPECT_EQ(m.firstReadme(), r);
    EXPECT_EQ(m.readmeAt(1), nullptr);
    m.removeReadmeAt(0);
    EXPECT_EQ(m.numReadmes, 0u);
    EXPECT_EQ(m.firstReadme(), nullptr);
}

TEST(AccessModel, UploadTable) {
    ftpaccess m;
    EXPECT_EQ(m.uploadAt(0), nullptr);
    auto *a = new ftpupload, *b = new ftpupload;
    EXPECT_TRUE(m.addUpload(a));
    EXPECT_TRUE(m.addUpload(b));
    // With two entries the valid indexes are 0 and 1. Both 2 and -1 must give null here, and the
    // removals below must ignore them.
    EXPECT_EQ(m.uploadAt(m.numUploads), nullptr);
    EXPECT_EQ(m.uploadAt(-1), nullptr);
    m.removeUploadAt(-1);
    m.removeUploadAt(2);
    EXPECT_EQ(m.uploadCount(), 2);
    EXPECT_EQ(m.nextUpload(a), b);
    m.removeUpload(a);
    EXPECT_EQ(m.firstUpload(), b);
    EXPECT_EQ(m.nextUpload(b), nullptr);

    // The loop starts at 1 because b is still in the table: maxUploads - 1 additions fill it
    // exactly, and the next one is refused.
    for (int i = 1; i < ftpaccess::maxUploads; i++)
        ASSERT_TRUE(m.addUpload(new ftpupload));
    EXPECT_FALSE(m.addUpload(new ftpupload));  // taken over and destroyed
    EXPECT_EQ(m.uploadCount(), ftpaccess::maxUploads);
}

TEST(AccessModel, StringSettersCopyAndTreatEmptyAsUnset) {
    ftpaccess m;
    char buf[] = "/etc/passwd";
    m.setPasswd(buf);
    // Changing the caller's buffer after the call shows that the setter made a copy instead of
    // keeping the pointer.
    buf[0] = 'X';
    EXPECT_STREQ(m.passwdFile, "/etc/passwd");
    // The field holds a path at this point, so an empty string has to clear an old value and not
    // merely be ignored.
    m.setPasswd("");
    EXPECT_EQ(m.passwdFile.get(), nullptr);
    m.setShadow(nullptr);
    EXPECT_EQ(m.shadowFile.get(), nullptr);
    m.setAnonymousRoot("/home/ftp");
    // The source is the string's own buffer: releasing it before copying would read freed memory.
    m.anonymousRoot = m.anonymousRoot.get();  // self-assignment keeps the text
    EXPECT_STREQ(m.anonymousRoot, "/home/ftp");
}

TEST(AccessModel, ClassTypesAndLimits) {
    ftpclass c;
    // The types are independent flags. Setting real must not drop guest, and clearing guest must
    // leave real set.
    c.setGuest(true);
    c.setReal(true);
    c.setGuest(false);
    EXPECT_FALSE(c.isAnonymous());
    EXPECT_FALSE(c.isGuest());
    EXPECT_TRUE(c.isReal());
    c.setAutogroup("staff");
    c.setAutogroup(nullptr);
    EXPECT_EQ(c.autogroup(), nullptr);

    auto *l1 = new ftplimit, *l2 = new ftplimit, *l3 = new ftplimit;
    c.addLimit(l1);
    // l2 already has l3 behind it when it is added, so addLimit has to link a whole chain.
    // Removing l2 later must take out that one limit and join l1 to l3.
    l2->append(l3);
    c.addLimit(l2);  // brings l3 along
    EXPECT_EQ(c.nextLimit(nullptr), l1);
    EXPECT_EQ(c.nextLimit(l1), l2);
    EXPECT_EQ(c.nextLimit(l2), l3);
    c.removeLimit(l2);
    EXPECT_EQ(c.nextLimit(l1), l3);
    ftplimit stranger;
    EXPECT_EQ(c.nextLimit(&stranger), nullptr);
    c.removeLimit(&stranger);
    EXPECT_EQ(c.nextLimit(l3), nullptr);
}

TEST(AccessModel, LimitParsing) {
    // The day names run straight into the hours without a blank, and "any" counts in lower case
    // too. Parsing takes days as long as it recognises them and leaves "0630-1310" as the hours.
    ftplimit l("7 SuMoany0630-1310 /etc/msg.full");
    EXPECT_EQ(l.maxUsers, 7);
    EXPECT_EQ(l.dayBits, DAY_SU | DAY_MO | DAY_ANY);
    EXPECT_STREQ(l.hours, "0630-1310");
    EXPECT_STREQ(l.messageFile, "/etc/msg.full");
    EXPECT_EQ(l.next, nullptr);

    ftplimit any(-1, "Any", nullptr);
    EXPECT_EQ(any.dayBits, DAY_ANY);
    // Nothing follows the day name, so the hours stay null instead of becoming an empty string.
    EXPECT_EQ(any.hours.get(), nullptr);
}

TEST(AccessModel, ListTexts) {
    struct { ftplimit *limit; const char *text; } limits[] = {
        {new ftplimit, ":0"},
        {new ftplimit(-1, "Any", nullptr), "Any: no limit"},
        {new ftplimit(20, "MoFr0800-1700", nullptr), "MoFr0800-1700:20"},
        {new ftplimit(3, "AnySa", nullptr), "AnySa:3"},
    };
    for (auto &row : limits) {
        // A limit prints its times, a colon and the number of users. The untouched limit has no
        // times and 0 users, hence ":0", while -1 users reads as "no limit".
        EXPECT_EQ(row.limit->text(), row.text);
        delete row.limit;
    }
    // The full text would be 304 characters: "Mo", 300 digits and ":1". The expected 127 shows
    // that long texts are cut.
    ftplimit longLimit(1, ("Mo" + std::string(300, '9')).c_str(), nullptr);
    EXPECT_EQ(longLimit.text().size(), 127u);

    EXPECT_EQ(ftpmessage(false, true, "/welcome.msg", nullptr, nullptr).text(), "/welcome.msg (login)");
    // The classes are separated by a tab in the field and by a blank in the text shown.
    EXPECT_EQ(ftpmessage(false, false, "/.message", "*", "local\tremote").text(), "/.message (cwd:*) [local remote]");
    // A trailing slash is dropped from the directory, except where the slash is the whole path, as
    // in the root directory below.
    ftpmessage cwd(false, false, "m", "/pub/", nullptr);
    EXPECT_STREQ(cwd.directory, "/pub");
    EXPECT_STREQ(ftpmessage(false, false, "m", "/", nullptr).directory, "/");

    ftpupload u;
    u.root = "/home/ftp";
    u.directory = "/incoming";
    u.owner = "ftp";
    // The owner is set but not shown, because it has no meaning while uploads are refused. It
    // appears once permit is true, and the group follows it after a dot.
    EXPECT_EQ(u.text(), "/home/ftp /incoming: no");
    u.permit = true;
    EXPECT_EQ(u.text(), "/home/ftp /incoming: yes ftp");
    u.group = "daemon";
    EXPECT_EQ(u.text(), "/home/ftp /incoming: yes ftp.daemon");
    // The temporary string is gone after this statement, so the field must hold its own copy. The
    // text built from it is cut at 1023 characters.
    u.root = std::string(2000, 'r').c_str();
    EXPECT_EQ(u.text().size(), 1023u);
}

TEST(AccessModel, ContainsNoCase) {
    const char *text = "Anonymous,GUEST";
    // The result points into the searched text: "Anonymous," takes 10 characters, so the match
    // starts at offset 10.
    EXPECT_EQ(containsNoCase(text, "guest"), text + 10);
    EXPECT_EQ(containsNoCase(text, "real"), nullptr);
    EXPECT_EQ(containsNoCase(nullptr, "real"), nullptr);
}

} // namespace
