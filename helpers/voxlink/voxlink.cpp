// voxlink: a push-to-talk voice link over one TCP connection. The parent
// steers it with SIGUSR1 (talk) and SIGUSR2 (listen) and follows it through
// one-letter status lines on standard error.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "adpcm.h"
#include "oss/dsp.h"
#include "standard_descriptors.h"
#include "voice_packet.h"

namespace {

// Runs a voice link that talks or listens by turns. After main has a connected linkSocket, runLink
// loops until an error ends the process: while talking, recorded sound is encoded into sendQueue;
// otherwise socket bytes gather in received, and a message is played once its end packet is in.
// The signal handlers do no more than change linkState, which the loop looks at between steps. The
// sound device is open in one direction at a time, and errors go through reportError, which exits
// unless a playback is running.
enum LinkState { STARTING = 0, TALKING = 1, LISTENING = 2, PLAYING = 3, PLAYING_FAILED = 4 };
// The direction runLink last opened the device for. It lags behind linkState until the loop
// notices the change and reopens the device.
enum DeviceMode { DEVICE_CLOSED = 0, DEVICE_READING = 1, DEVICE_WRITING = 2 };

// Written by signal handlers and read by the main loop, hence the type.
volatile sig_atomic_t linkState = STARTING;
int deviceMode = DEVICE_CLOSED;
int soundFd = -1;
int linkSocket = -1;

std::deque<VoicePacket> sendQueue;
// Bytes of the front packet of sendQueue already sent. It must go back to 0 whenever that packet
// leaves the queue.
size_t sendHeadWritten = 0;
ReceivedQueue received;

// What the device granted, kept apart for each direction.
struct DeviceSettings {
    int fragment, format, channels, rate;
};
DeviceSettings readSettings, writeSettings;

// The upper 16 bits hold the number of fragments, the lower 16 the size as a power of two: 2^8 =
// 256.
const int fragmentSetting = 0x00080008;  // 8 fragments of 256 bytes
const int sampleRate = 8000;
const size_t recordBytes = voicePacketSamples * 2;

// One write per line, so lines never interleave with a parent's reads.
void statusLine(const char *format, ...) {
    char line[512];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(line, sizeof line - 1, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    // vsnprintf returns the length the whole text would have had. A text of 600 characters is cut
    // to 510 here, and the newline then takes the place of the terminating NUL.
    size_t len = size_t(n) < sizeof line - 1 ? size_t(n) : sizeof line - 2;
    line[len++] = '\n';
    for (size_t done = 0; done < len;) {
        ssize_t w = write(STDERR_FILENO, line + done, len - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        done += size_t(w);
    }
}

void closeSoundCard() {
    if (soundFd >= 0)
        oss::dspClose(soundFd);
    soundFd = -1;
}

// May run with any part still unopened, since negative descriptors are skipped.
void releaseAll() {
    closeSoundCard();
    deviceMode = DEVICE_CLOSED;
    sendQueue.clear();
    sendHeadWritten = 0;
    received.clear();
    if (linkSocket >= 0)
        close(linkSocket);
    linkSocket = -1;
}

// During a playback an error only marks the link failed: the message is
// played to its end first, and the socket is left alone meanwhile.
void reportError(const char *text) {
    statusLine("E%s", text);
    // Outside PLAYING this function does not return. That includes PLAYING_FAILED, so a second
    // error in the same playback would exit at once.
    if (linkState == PLAYING) {
        linkState = PLAYING_FAILED;
        return;
    }
    releaseAll();
    std::exit(255);
}

[[noreturn]] void fatalError(const char *text) {
    reportError(text);
    // Only reached during a playback, where no caller of this one runs.
    std::abort();
}

void reportMessage(const char *text) { statusLine("M%s", text); }
void reportPort(unsigned port) { statusLine("L%u", port); }
void reportVolume() { statusLine("V%d", received.unplayed()); }

// A playback runs to its end whatever the parent asks meanwhile.
void requestState(LinkState wanted) {
    // A request made during a playback is dropped, not kept for later: the link is listening
    // afterwards, and talking takes a new signal.
    if (linkState != PLAYING && linkState != PLAYING_FAILED)
        linkState = wanted;
}

void onTalkSignal(int) { requestState(TALKING); }
void onListenSignal(int) { requestState(LISTENING); }

void installSignal(int sig, void (*handler)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    // Interrupted reads and writes are resumed after the handler. select is not restarted by this
    // flag, so its callers must cope with EINTR.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// Opens the device one way and applies the link's settings. `who` names
// the operation in the error texts.
void openSoundCard(int flags, const char *who, DeviceSettings *granted) {
    char text[128];
    // fatalError does not return, so the code after each check can rely on that check having
    // passed.
    auto fail = [&](const char *what) {
        std::snprintf(text, sizeof text, "%s : %s", who, what);
        fatalError(text);
    };
    // The device has to be closed before it is opened the other way.
    if (soundFd >= 0)
        fail("Sound card already open");
    soundFd = oss::dspOpen(flags);
    if (soundFd < 0)
        fail("Unable to open /dev/dsp");
    // Each setting goes in as the request and comes back as what the driver granted, so the checks
    // below compare the same field afterwards.
    granted->fragment = fragmentSetting;
    if (oss::dspIoctl(soundFd, SNDCTL_DSP_SETFRAGMENT, &granted->fragment) < 0)
        fail("Unable to set fragment size");
    // The coder needs exactly what it asked for; a rate a little off is harmless.
    granted->format = AFMT_S16_LE;
    if (oss::dspIoctl(soundFd, SNDCTL_DSP_SETFMT, &granted->format) < 0 || granted->format != AFMT_S16_LE)
        fail("Unsupported format");
    granted->channels = 1;
    if (oss::dspIoctl(soundFd, SNDCTL_DSP_CHANNELS, &granted->channels) < 0 || granted->channels != 1)
        fail("Unsupported channels number");
    granted->rate = sampleRate;
    // A fiftieth of 8000 is 160, so granted rates from 7840 to 8160 pass.
    if (oss::dspIoctl(soundFd, SNDCTL_DSP_SPEED, &granted->rate) < 0 ||
        std::abs(granted->rate - sampleRate) > sampleRate / 50)
        fail("Unsupported sample rate");
}

void openSoundCardForWriting() { openSoundCard(O_WRONLY, "openSoundCardForWriting", &writeSettings); }
void openSoundCardForReading() { openSoundCard(O_RDONLY, "openSoundCardForReading", &readSettings); }

// Tries recording before any connection is made, so a device that cannot do it ends the program
// early. It is closed again because runLink starts by opening it for writing.
void probeSoundCard() {
    openSoundCardForReading();
    closeSoundCard();
}

const char *connectErrorText(int err) {
    switch (err) {
    case ENETUNREACH:
        return "Network is unreachable";
    case ETIMEDOUT:
        return "Connection timed out";
    case ECONNREFUSED:
        return "Connection refused";
    default:
        return "Unable to connect remote host";
    }
}

bool setNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void listenForPeer() {
    reportMessage("Preparing to listen...");
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        fatalError("Unable to create a stream socket");
    linkSocket = listener;  // released with everything else on an error
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the kernel choose a free port; getsockname then reads the choice back into addr
    // for the "L" line.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 || listen(listener, 100) < 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) < 0)
        fatalError("Unable to setup a listening socket");
    if (!setNonBlocking(listener))
        fatalError("Unable to create non-blocking socket");
    reportPort(ntohs(addr.sin_port));

    sockaddr_in peer{};
    int conn;
    for (;;) {
        len = sizeof peer;
        conn = accept4(listener, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC);
        if (conn >= 0)
            break;
        // On the non-blocking listener EAGAIN only means that no peer has come yet.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            fatalError("Unable to accept a connection");
        usleep(200);
    }
    // One peer is enough. linkSocket has held the listener so far and now takes the connection, so
    // releaseAll closes the right one.
    close(listener);
    linkSocket = conn;
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is set
    // again.
    if (!setNonBlocking(conn))
        fatalError("Unable to create non-blocking socket");
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    statusLine("CConnected to %s on port %u", text, unsigned(ntohs(peer.sin_port)));
}

void connectToPeer(const in_addr &address, unsigned port) {
    reportMessage("Preparing to connect...");
    linkSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (linkSocket < 0)
        fatalError("Unable to create stream socket");
    if (!setNonBlocking(linkSocket))
        fatalError("Unable to create non-blocking socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr = address;
    addr.sin_port = htons(uint16_t(port));
    if (connect(linkSocket, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        statusLine("CConnected (was blocking)");
        return;
    }
    // A non-blocking connect normally reports EINPROGRESS, and the loop below waits for the
    // outcome.
    if (errno != EINPROGRESS)
        fatalError(connectErrorText(errno));
    reportMessage("Connection in progress...");
    for (;;) {
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(linkSocket, &writable);
        timeval wait{0, 1};
        if (select(linkSocket + 1, nullptr, &writable, nullptr, &wait) > 0)
            break;
        usleep(200);
    }
    // A socket also becomes writable when its connection attempt fails, so SO_ERROR has to be read
    // to tell success from failure. The -1 for a failed query ends up as the default text.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(linkSocket, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
        err = -1;
    if (err != 0)
        fatalError(connectErrorText(err));
    statusLine("CConnected (was select)");
}

// Which ways the socket is ready, waiting 1 microsecond at most. A signal
// from the parent counts as nothing ready.
void pollSocket(bool wantRead, bool wantWrite, bool *readable, bool *writable) {
    fd_set r, w;
    FD_ZERO(&r);
    FD_ZERO(&w);
    if (wantRead)
        FD_SET(linkSocket, &r);
    if (wantWrite)
        FD_SET(linkSocket, &w);
    timeval wait{0, 1};
    // After an error, EINTR included, the contents of the sets mean nothing, so the results test n
    // before looking at them.
    int n = select(linkSocket + 1, wantRead ? &r : nullptr, wantWrite ? &w : nullptr, nullptr, &wait);
    *readable = n > 0 && wantRead && FD_ISSET(linkSocket, &r);
    *writable = n > 0 && wantWrite && FD_ISSET(linkSocket, &w);
}

// Reads what the socket holds into the packet being filled; false after an
// error that a playback outlives.
bool receiveData(bool volumeLines) {
    // The read asks for no more than the current packet lacks, so one call completes one packet at
    // most. commit never leaves the room at 0, so a result of 0 does mean that the peer closed its
    // end.
    ssize_t n = read(linkSocket, received.fillPointer(), received.fillRoom());
    if (n == 0) {
        reportError("Remote end closed connection");
        return false;
    }
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return true;
        reportError("Connection terminated (socket error)");
        return false;
    }
    switch (received.commit(size_t(n))) {
    case ReceivedQueue::Added::Partial:
        break;
    case ReceivedQueue::Added::Packet:
        if (volumeLines)
            reportVolume();
        break;
    case ReceivedQueue::Added::Overflow:
        reportError("Connection terminated (receive queue full)");
        return false;
    }
    return true;
}

void sendData() {
    if (sendQueue.empty())
        return;
    const VoicePacket &head = sendQueue.front();
    // MSG_NOSIGNAL turns a write to a closed connection into an error here instead of a SIGPIPE
    // that would end the process.
    ssize_t n = send(linkSocket, head.data() + sendHeadWritten, voicePacketBytes - sendHeadWritten, MSG_NOSIGNAL);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return;
        reportError("Can't write to socket , connection lost");
        return;
    }
    // The socket may take part of a packet: after 300 bytes the packet stays at the front and the
    // next call sends the remaining 212.
    sendHeadWritten += size_t(n);
    if (sendHeadWritten == voicePacketBytes) {
        sendQueue.pop_front();
        sendHeadWritten = 0;
    }
}

bool receiveStep() {
    bool readable, writable;
    pollSocket(true, false, &readable, &writable);
    if (readable)
        receiveData(false);
    // Tells whether the socket had something, not whether a packet was completed; callers use it
    // to decide whether to sleep.
    return readable;
}

bool sendStep() {
    bool readable, writable;
    pollSocket(false, true, &readable, &writable);
    if (writable)
        sendData();
    return writable;
}

void exchangeStep() {
    bool readable, writable;
    pollSocket(true, true, &readable, &writable);
    if (readable && !receiveData(true))
        return;
    if (writable)
        sendData();
}

void playMessages() {
    statusLine("I");
    linkState = PLAYING;
    VoicePacket packet;
    bool endsMessage;
    // Plays one message per call, without its end packet. Packets that arrive meanwhile join the
    // back of the queue, and a further complete message waits for the next round of runLink.
    while (received.pop(&packet, &endsMessage) && !endsMessage) {
        // Starts afresh for each packet because recordPacket does the same; a state carried over
        // would no longer match the encoder's.
        AdpcmState state;
        int16_t samples[voicePacketSamples];
        adpcmDecode(packet.data(), samples, voicePacketSamples, &state);
        uint8_t bytes[recordBytes];
        for (int i = 0; i < voicePacketSamples; i++) {
            // Low byte first, as AFMT_S16_LE demands, whatever the byte order of the host.
            bytes[2 * i] = uint8_t(samples[i] & 0xff);
            bytes[2 * i + 1] = uint8_t((uint16_t(samples[i]) >> 8) & 0xff);
        }
        size_t done = 0;
        while (done < recordBytes && soundFd >= 0) {
            ssize_t w = oss::dspWrite(soundFd, bytes + done, recordBytes - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                // If a socket error has already marked the playback as failed, another reportError
                // would exit before the message has been played out.
                if (linkState != PLAYING_FAILED)
                    reportError("Unable to write to /dev/dsp");
                break;
            }
            done += size_t(w);
        }
        // One socket step follows each packet of sound. Packets of our own still waiting go out
        // before anything is read, and after a failure the socket is not touched.
        if (linkState == PLAYING_FAILED) {
            reportVolume();
        } else if (!sendQueue.empty()) {
            sendStep();
        } else if (!receiveStep()) {
            reportVolume();
            usleep(10);
        }
    }
    usleep(100);
    // The state is no longer PLAYING, so this call exits with the deferred failure.
    if (linkState == PLAYING_FAILED)
        fatalError("Playback complete : Exiting.");
    // Requests are ignored up to this assignment, so it overwrites none.
    linkState = LISTENING;
    statusLine("U");
}

void recordPacket() {
    uint8_t bytes[recordBytes];
    size_t done = 0;
    // Blocks until 2048 bytes are in, which is 128 ms of sound, so a listen signal takes effect
    // after the packet being recorded.
    while (done < recordBytes) {
        ssize_t n = oss::dspRead(soundFd, bytes + done, recordBytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fatalError("Unable to read from /dev/dsp");
        done += size_t(n);
    }
    int16_t samples[voicePacketSamples];
    for (int i = 0; i < voicePacketSamples; i++)
        samples[i] = int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
    // Needs no clearing: 1024 codes at two a byte fill all 512 bytes.
    VoicePacket packet;
    AdpcmState state;
    adpcmEncode(samples, packet.data(), voicePacketSamples, &state);
    sendQueue.push_back(packet);
}

[[noreturn]] void runLink() {
    openSoundCardForWriting();
    deviceMode = DEVICE_WRITING;
    // A talk signal that came while the connection was being made still
    // counts: the parent may send it as soon as it sees the "C" line. The
    // steering signals wait while the state is read and set, so one that
    // comes in between is not overwritten.
    sigset_t steering, before;
    sigemptyset(&steering);
    sigaddset(&steering, SIGUSR1);
    sigaddset(&steering, SIGUSR2);
    sigprocmask(SIG_BLOCK, &steering, &before);
    if (linkState != TALKING)
        linkState = LISTENING;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    for (;;) {
        if (linkState == TALKING) {
            if (deviceMode == DEVICE_WRITING) {
                closeSoundCard();
                openSoundCardForReading();
                deviceMode = DEVICE_READING;
            }
            // While talking, the recording paces the loop. Incoming data is read when the socket
            // cannot take more, but no message is played until talking stops.
            recordPacket();
            if (!sendStep())
                receiveStep();
            continue;
        }
        if (deviceMode == DEVICE_READING) {
            // Talking has just stopped. The all-zero packet marks the end of the message for the
            // peer and queues behind recorded packets not yet sent, which later rounds send first.
            sendQueue.push_back(VoicePacket{});
            sendStep();
            closeSoundCard();
            openSoundCardForWriting();
            deviceMode = DEVICE_WRITING;
        }
        if (!sendQueue.empty())
            exchangeStep();
        else if (receiveStep())
            reportVolume();
        else
            usleep(200);
        // Playback waits for a whole message. The device is open for writing here, since the step
        // above has switched it back if needed.
        if (received.messages() > 0) {
            playMessages();
            reportVolume();
        }
    }
}

bool parsePort(const char *text, unsigned *port) {
    // Five digits give 99999 at most, so the sum below cannot overflow before the range check.
    if (!*text || std::strlen(text) > 5)
        return false;
    unsigned value = 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + unsigned(*p - '0');
    }
    if (value == 0 || value > 65535)
        return false;
    *port = value;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    // Status lines must never land in the socket or the sound device.
    if (qn::holdStandardDescriptors() < 0)
        return 255;
    // Comes before any status line: the default action of these signals would end the process if
    // the parent sent one early.
    installSignal(SIGUSR1, onTalkSignal);
    installSignal(SIGUSR2, onListenSignal);
    probeSoundCard();

    if (argc == 2 && strcasecmp(argv[1], "listen") == 0) {
        listenForPeer();
    } else {
        in_addr address;
        unsigned port;
        // argc is tested first, so argv[1] and argv[2] are looked at only when both exist. Only a
        // numeric IPv4 address is accepted, no host name.
        if (argc != 3 || inet_pton(AF_INET, argv[1], &address) != 1 || !parsePort(argv[2], &port))
            fatalError("Bad arguments");
        connectToPeer(address, port);
    }
    runLink();
}
