// KDynamicLibrary: loading with global visibility and the chosen binding,
// look-ups, unloading, and its warnings and last_error.
#include <gtest/gtest.h>

#include <QStringList>
#include <dlfcn.h>
#include <utility>

#include "kdynamiclibrary.h"

namespace {

// Runs the library loader against small shared objects and checks its results from several sides:
// the returned pointer, the text in last_error and the Qt warnings raised. The test class installs
// a message handler for the length of each test and empties the collected lines first. last_error
// and any library left open belong to the process, so tests run in one process can meet what
// earlier ones left.
const QString fixtures = QStringLiteral(WSX_FIXTURE_DIR);

// Collects Qt warnings while alive.
class Warnings {
public:
    Warnings() { previous = qInstallMessageHandler(collect); }
    ~Warnings() { qInstallMessageHandler(previous); }
    // Static because Qt's message handler is a plain function pointer that carries no object; the
    // lines outlive an instance, so SetUp has to empty them.
    static QStringList lines;

private:
    // Other message types are dropped while an instance lives: nothing is passed on to the
    // previous handler.
    static void collect(QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtWarningMsg)
            lines << text;
    }
    QtMessageHandler previous;
};
QStringList Warnings::lines;

QString fixture(const char *name) { return fixtures + "/" + name; }

class WsxDynamicLibrary : public ::testing::Test {
protected:
    void SetUp() override { Warnings::lines.clear(); }
    Warnings warnings;
};

TEST_F(WsxDynamicLibrary, MissingFileWarnsOnceAndKeepsTheLoadersReason) {
    const QString file = QStringLiteral("/nonexistent/dir/none.so");
    EXPECT_EQ(KDynamicLibrary::loadLibrary(file, KDynamicLibrary::ResolveNow), nullptr);
    // This is glibc's wording, path first; another C library's loader may phrase it differently.
    const QString reason = file + ": cannot open shared object file: No such file or directory";
    // Comparing the whole list also catches a second warning.
    EXPECT_EQ(Warnings::lines, QStringList{"Failed to open " + file + ": " + reason});
    ASSERT_NE(KDynamicLibrary::last_error, nullptr);
    EXPECT_EQ(*KDynamicLibrary::last_error, reason);
}

TEST_F(WsxDynamicLibrary, ASuccessfulLoadOrLookupEmptiesLastError) {
    // Fails on purpose, so that the empty text checked after the next load is that load's doing
    // and not the initial state.
    KDynamicLibrary::loadLibrary(QStringLiteral("/nonexistent/x.so"), KDynamicLibrary::ResolveLazy);
    ASSERT_FALSE(KDynamicLibrary::last_error->isEmpty());
    void *handle = KDynamicLibrary::loadLibrary(fixture("libwsxplain.so"), KDynamicLibrary::ResolveNow);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(KDynamicLibrary::last_error->isEmpty());

    EXPECT_EQ(KDynamicLibrary::getSymbol(handle, QStringLiteral("nothere")), nullptr);
    const QString reason = fixture("libwsxplain.so") + ": undefined symbol: nothere";
    EXPECT_EQ(*KDynamicLibrary::last_error, reason);
    EXPECT_EQ(Warnings::lines.last(), "Failed to find nothere: " + reason);

    auto plain = reinterpret_cast<int (*)()>(KDynamicLibrary::getSymbol(handle, QStringLiteral("wsxPlain")));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain(), 7);
    EXPECT_TRUE(KDynamicLibrary::last_error->isEmpty());
    // One from the failed load and one from the failed look-up; the successful calls add none.
    EXPECT_EQ(Warnings::lines.size(), 2);
    KDynamicLibrary::unloadLibrary(handle);
}

TEST_F(WsxDynamicLibrary, NullHandleLooksNothingUpAndLeavesLastError) {
    // Holds only while no load, and no look-up with a non-null handle, has run in this process;
    // otherwise the block is skipped.
    if (!KDynamicLibrary::last_error) {
        // Not made by a look-up that never happened.
        EXPECT_EQ(KDynamicLibrary::getSymbol(nullptr, QStringLiteral("wsxPlain")), nullptr);
        EXPECT_EQ(KDynamicLibrary::last_error, nullptr);
    }
    // Leaves a non-empty reason behind, so that a null-handle look-up that cleared or replaced it
    // would show.
    KDynamicLibrary::loadLibrary(QStringLiteral("/nonexistent/y.so"), KDynamicLibrary::ResolveNow);
    const QString before = *KDynamicLibrary::last_error;
    Warnings::lines.clear();
    EXPECT_EQ(KDynamicLibrary::getSymbol(nullptr, QStringLiteral("wsxPlain")), nullptr);
    EXPECT_EQ(*KDynamicLibrary::last_error, before);
    EXPECT_TRUE(Warnings::lines.isEmpty());
}

TEST_F(WsxDynamicLibrary, UnloadClosesTheHandleAndIgnoresNull) {
    KDynamicLibrary::unloadLibrary(nullptr);
    const QByteArray path = fixture("libwsxunload.so").toLocal8Bit();
    void *handle = KDynamicLibrary::loadLibrary(QString::fromLocal8Bit(path), KDynamicLibrary::ResolveNow);
    ASSERT_NE(handle, nullptr);
    // RTLD_NOLOAD loads nothing: it gives a handle only if the library is already resident. That
    // handle counts as a reference, so it is closed before unloadLibrary, or the library would
    // stay loaded and the last check fail.
    void *probe = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(probe, nullptr);
    dlclose(probe);
    KDynamicLibrary::unloadLibrary(handle);
    EXPECT_EQ(dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(WsxDynamicLibrary, ZeroBindsLazilyAnyOtherValueAtLoad) {
    // Three copies of one library that calls a function nothing defines.
    EXPECT_NE(KDynamicLibrary::loadLibrary(fixture("libwsxlazy.so"), KDynamicLibrary::LoadOption(0)), nullptr);
    EXPECT_TRUE(KDynamicLibrary::last_error->isEmpty());
    // 5 is no enumerator, but the enum's underlying type is fixed as int, so the cast keeps the
    // value and loadLibrary sees a non-zero option.
    const std::pair<const char *, int> eager[] = {{"libwsxnow.so", 1}, {"libwsxfive.so", 5}};
    for (const auto &[copy, option] : eager) {
        EXPECT_EQ(KDynamicLibrary::loadLibrary(fixture(copy), KDynamicLibrary::LoadOption(option)), nullptr) << copy;
        EXPECT_TRUE(KDynamicLibrary::last_error->endsWith("undefined symbol: wsxNowhere")) << copy;
    }
}

TEST_F(WsxDynamicLibrary, GlobalVisibilityServesTheLibrariesLoadedLater) {
    const QString consumer = fixture("libwsxconsumer.so");
    // Must come before the provider is loaded: the failure shows that the consumer cannot resolve
    // wsxOrderBase by itself.
    EXPECT_EQ(KDynamicLibrary::loadLibrary(consumer, KDynamicLibrary::ResolveNow), nullptr);
    EXPECT_TRUE(KDynamicLibrary::last_error->endsWith("undefined symbol: wsxOrderBase"));

    ASSERT_NE(KDynamicLibrary::loadLibrary(fixture("libwsxprovider.so"), KDynamicLibrary::ResolveNow), nullptr);
    // RTLD_DEFAULT searches the global scope, where a library opened with RTLD_LOCAL would not
    // appear.
    EXPECT_NE(dlsym(RTLD_DEFAULT, "wsxOrderBase"), nullptr);
    void *handle = KDynamicLibrary::loadLibrary(consumer, KDynamicLibrary::ResolveNow);
    ASSERT_NE(handle, nullptr);
    auto consume = reinterpret_cast<int (*)()>(KDynamicLibrary::getSymbol(handle, QStringLiteral("wsxConsume")));
    ASSERT_NE(consume, nullptr);
    // The provider's 42 plus the consumer's 1.
    EXPECT_EQ(consume(), 43);
}

}  // namespace
