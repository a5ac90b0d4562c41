// Benchmarks of the widget modules on the stand-in server, with the targets
// a chat client's widget server needs to stay responsive while a client
// floods it:
//   - a frame command and its reply, through messageHandler and the
//     transport: under 5 microseconds;
//   - a command passed down a module's class chain to the server: under
//     5 microseconds;
//   - message text to Qt string and back: over 100 MB/s for mixed text;
//   - creating and destroying a frame P-object with its widget: under
//     200 microseconds;
//   - a chat line appended to a chat list and kept in view (1600, 2100):
//     under 50 microseconds;
//   - a nick's voice mark changed in a channel of 300 nicks, the nick sorted
//     in again (1905): under 200 microseconds.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLoggingCategory>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "kdynamiclibrary.h"
#include "pobject.h"
#include "serverprotocol.h"
#include "standard_descriptors.h"
#include "tevocontroller.h"
#include "wsxsupport.h"

namespace {

TevoController *controller;
CreateWidgetFunction createFrame, createButton, createNickList, createChatList;
long delivered;

CreateWidgetFunction load(const char *file) {
    QByteArray dir = qgetenv("QN_LIB");
    if (dir.isEmpty())
        dir = WSX_MODULE_DIR;
    void *handle = KDynamicLibrary::loadLibrary(QString::fromLocal8Bit(dir + "/" + file), KDynamicLibrary::ResolveNow);
    auto create = reinterpret_cast<CreateWidgetFunction>(
        KDynamicLibrary::getSymbol(handle, TEVO_CREATE_WIDGET_SYMBOL));
    if (!create) {
        std::fprintf(stderr, "wsx_bench: cannot load %s\n", file);
        std::exit(1);
    }
    return create;
}

PObject *make(CreateWidgetFunction create, widgetId id) {
    WidgetCreateArgs args{controller, &id, nullptr, nullptr, nullptr};
    PObject *p = create(&args);
    controller->registerObject(p);
    return p;
}

void frameCommand(benchmark::State &state) {
    PObject *frame = make(createFrame, {5, 1});
    TevoMessage m{0, WS_FRAME_SET_LINE_WIDTH, 1, 0, 0, nullptr};
    const long before = delivered;
    for (auto _ : state) {
        m.intArg = int32_t(state.iterations() & 7);
        frame->messageHandler(5, &m);
    }
    state.counters["replies"] = benchmark::Counter(double(delivered - before), benchmark::Counter::kIsRate);
    delete frame;
}
BENCHMARK(frameCommand);

void passedToServer(benchmark::State &state) {
    PObject *button = make(createButton, {5, 2});
    TevoMessage m{0, WS_WIDGET_SET_ENABLED, 2, 1, 0, nullptr};
    for (auto _ : state)
        button->messageHandler(5, &m);
    delete button;
}
BENCHMARK(passedToServer);

void textRoundTrip(benchmark::State &state) {
    // Mixed: ASCII, accented and CJK characters, an emoji and stray bytes.
    const QByteArray unit("nick: h\xc3\xa9llo \xe4\xb8\x96\xe7\x95\x8c \xf0\x9f\x98\x80 caf\xe9!\n");
    QByteArray text;
    while (text.size() < state.range(0))
        text += unit;
    text.truncate(int(state.range(0)));
    for (auto _ : state) {
        QByteArray back = wsxBytes(wsxText(text.constData(), text.size()));
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(textRoundTrip)->Arg(64)->Arg(4096)->Arg(1 << 16);

void createAndDestroy(benchmark::State &state) {
    for (auto _ : state)
        delete make(createFrame, {5, 3});
}
BENCHMARK(createAndDestroy);

void chatLine(benchmark::State &state) {
    PObject *chat = make(createChatList, {5, 4});
    char line[] = "<nick> a line of chat as a channel brings them";
    TevoMessage insert{0, WS_LISTBOX_INSERT, 4, -1, int32_t(sizeof line - 1), line};
    TevoMessage keepInView{0, WS_CHATLIST_FLAG_CALL, 4, 0, 0, nullptr};
    TevoMessage clear{0, WS_LISTBOX_CLEAR, 4, 0, 0, nullptr};
    long lines = 0;
    for (auto _ : state) {
        chat->messageHandler(5, &insert);
        chat->messageHandler(5, &keepInView);
        if (++lines % 1000 == 0) {  // a chat list keeps a bounded backlog
            state.PauseTiming();
            chat->messageHandler(5, &clear);
            state.ResumeTiming();
        }
    }
    delete chat;
}
BENCHMARK(chatLine);

void nickVoice(benchmark::State &state) {
    PObject *nicks = make(createNickList, {5, 5});
    for (int i = 0; i < 300; i++) {
        QByteArray nick = "nick" + QByteArray::number(i);
        TevoMessage m{0, WS_LISTBOX_INSERT_SORTED, 5, i % 10 == 0, nick.size(), nick.data()};
        nicks->messageHandler(5, &m);
    }
    char nick[] = "nick150";
    TevoMessage voice{0, WS_NICKLIST_SET_VOICE, 5, 0, int32_t(sizeof nick - 1), nick};
    for (auto _ : state) {
        voice.intArg = int32_t(state.iterations() & 1);
        nicks->messageHandler(5, &voice);
    }
    delete nicks;
}
BENCHMARK(nickVoice);

}  // namespace

int main(int argc, char **argv) {
    if (qn::holdStandardDescriptors() < 0) {
        std::fprintf(stderr, "wsx_bench: cannot open /dev/null\n");
        return 1;
    }
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("wsx.*.debug=false"));
    controller = new TevoController;
    controller->setTransport([](int, const TevoMessage &) { delivered++; });
    createFrame = load("wsx-border.so.0");
    load("wsx-gridview.so.0");
    createButton = load("wsx-clickkey.so.0");
    load("wsx-rowpicker.so.0");
    createNickList = load("wsx-nickpicker.so.0");
    createChatList = load("wsx-chatroster.so.0");

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete controller;
    // The report is the program's whole result: one that did not reach its
    // reader is a failure.
    std::cout.flush();
    if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "wsx_bench: cannot write the report\n");
        return 1;
    }
    return 0;
}
