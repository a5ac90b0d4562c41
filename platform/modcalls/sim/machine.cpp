// The simulated machine of the i386 kernel process: the kernel layer booted
// on the server's thread, the hardware models placed on it, and the control
// requests. Every request checks all its words before it changes anything,
// so a request naming a port, device, card or task that is not there changes
// nothing and says why.
#include "machine.h"

#include "exports.h"
#include "guard.h"
#include "state.hpp"  // the kernel layer's tasks, misc devices and interrupt lines

#include "sim/gameport.hpp"
#include "sim/i82596.hpp"
#include "sim/joystick.hpp"
#include "sim/kernel.hpp"
#include "sim/net.hpp"
#include "sim/netns.hpp"
#include "sim/ns8390.hpp"
#include "sim/ohci.hpp"
#include "sim/usb.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

namespace simkernel {

// Moves the layer's gathered log lines into the log file, giving each the newline it lacks. It has
// to use logText: logEvent calls this function first and would recurse.
void flushLayerLog() {
    const std::vector<std::string> &lines = sim::klog();
    if (lines.empty())
        return;
    for (const std::string &line : lines) {
        logText(line.data(), line.size());
        logText("\n", 1);
    }
    // Emptied only after the loop, so each line is written once. The lines are dropped even when
    // no log file is open.
    sim::klog_clear();
}

namespace {

// A refused request: its reason, and nothing changed.
struct Refusal {
    // Becomes the request's output when Machine::control catches the refusal.
    std::string text;
};

// Throwing lets a check at any depth end the request; the one handler is in Machine::control. Code
// reached from elsewhere must not call this.
[[noreturn]] void refuse(const std::string &text) { throw Refusal{text}; }

// Reads the whole text as one number in C notation: "16", "0x10" and "020" are all 16. Both bounds
// are allowed values, and `what` names the number in the refusal.
long number(const std::string &text, long low, long high, const char *what) {
    char *end;
    errno = 0;
    long value = strtol(text.c_str(), &end, 0);
    // strtol reads empty text as 0 without complaint, so that is tested apart. `*end` catches
    // trailing characters as in "12x", and errno catches values too large for a long, which is why
    // it was cleared before.
    if (text.empty() || *end || errno)
        refuse(std::string("bad ") + what + " \"" + text + "\"");
    if (value < low || value > high)
        refuse(std::string(what) + " " + text + " out of range (" + std::to_string(low) + " to " +
               std::to_string(high) + ")");
    return value;
}

// An ISA card's "io" and "irq" settings.
template <class Config>
void ioAndIrq(std::map<std::string, std::string> &s, Config *cfg) {
    // A setting that was not given leaves the configuration's own default in place.
    if (s.count("io"))
        cfg->base = static_cast<uint32_t>(number(s["io"], 0x200, 0x3e0, "io"));
    if (s.count("irq"))
        cfg->irq = static_cast<unsigned>(number(s["irq"], 1, 15, "irq"));
}

// "key=value" words after a command's fixed words.
std::map<std::string, std::string> settings(const std::vector<std::string> &words, size_t from,
                                            const std::vector<std::string> &known) {
    // Keys map to their values as text; whoever asked for them checks the values. `from` is the
    // index of the first word that may be a setting.
    std::map<std::string, std::string> out;
    for (size_t i = from; i < words.size(); i++) {
        size_t eq = words[i].find('=');
        std::string key = words[i].substr(0, eq);
        // A word without "=" and a key outside `known` are refused alike. In the first case `key`
        // is the whole word.
        if (eq == std::string::npos || std::find(known.begin(), known.end(), key) == known.end())
            refuse("unknown setting \"" + words[i] + "\"");
        // Split at the first "=", so a value may contain more of them. A key given twice keeps its
        // last value.
        out[key] = words[i].substr(eq + 1);
    }
    return out;
}

// Joins the words from `from` on and drops ":" and "-", so "00:11:22", "00-11-22" and "00 11 22"
// give the same three bytes. Word limits do not count either: "1" and "2" make the single byte
// 0x12.
std::vector<uint8_t> hexBytes(const std::vector<std::string> &words, size_t from) {
    std::string digits;
    for (size_t i = from; i < words.size(); i++)
        for (char c : words[i])
            if (c != ':' && c != '-')
                digits += c;
    // Checked before the loop, which takes two digits at a time.
    if (digits.size() % 2)
        refuse("odd number of hexadecimal digits");
    std::vector<uint8_t> out;
    for (size_t i = 0; i < digits.size(); i += 2) {
        // Both characters are tested first because stoi is more lenient: it would take "+1" as a
        // number.
        if (!isxdigit(static_cast<unsigned char>(digits[i])) ||
            !isxdigit(static_cast<unsigned char>(digits[i + 1])))
            refuse("bad hexadecimal byte \"" + digits.substr(i, 2) + "\"");
        out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Two lower-case digits a byte, with the separator only between bytes; zero bytes give an empty
// text.
std::string hex(const uint8_t *data, size_t length, const char *separator = " ") {
    std::string out;
    char byte[4];
    for (size_t i = 0; i < length; i++) {
        snprintf(byte, sizeof byte, "%02x", data[i]);
        if (i)
            out += separator;
        out += byte;
    }
    return out;
}

// Names the "signal" request takes, without the SIG prefix; other signals have to be given by
// number.
const std::map<std::string, int> signalNames = {
    {"HUP", 1}, {"INT", 2}, {"KILL", 9}, {"USR1", 10}, {"USR2", 12}, {"TERM", 15}, {"IO", 29},
};

// Names the "apm" request takes, with the event code each stands for. A code without a name can be
// given as a number.
const std::map<std::string, unsigned short> apmEvents = {
    {"standby", 0x0001}, {"suspend", 0x0002}, {"resume", 0x0003}, {"critical-resume", 0x0004},
    {"low-battery", 0x0005}, {"power-change", 0x0006}, {"update-time", 0x0007},
    {"critical-suspend", 0x0008}, {"user-standby", 0x0009}, {"user-suspend", 0x000a},
    {"standby-resume", 0x000b},
};

// A USB function plugged in somewhere below the root hub.
struct UsbNode {
    // The word the device was plugged in with, repeated in messages and in the hardware list.
    std::string kind;
    // Owns the device. The hub or controller it is attached to gets a bare pointer, so the object
    // must not be freed on unplugging; unplug() moves it to State::gone.
    std::unique_ptr<sim::UsbDevice> device;
    // This and the next two point to the same object as `device`, under its real type. At most one
    // is set, which is how requests tell a hub, keyboard or mouse apart; an audio device has none.
    sim::UsbHub *hub = nullptr;
    sim::BootKeyboard *keyboard = nullptr;
    sim::BootMouse *mouse = nullptr;
};

struct PortClaim {
    // The range covers `base` up to but not including `base + count`.
    uint32_t base, count;
    std::string what;
};

}  // namespace

// Everything requests can place, plug or open. Cards are found by their I/O base and USB devices
// by their path. `claims` and `irqs` note what placed hardware occupies, so that a later request
// for the same ports or line can be refused.
struct Machine::State {
    std::unique_ptr<sim::Machine> layer;
    std::unique_ptr<sim::OhciController> ohci;
    // The root hub's port count, 0 until a controller is placed; plug() checks port numbers
    // against it.
    int rootPorts = 0;
    std::map<std::string, UsbNode> usb;               // by path: "1", "1.3", ...
    std::vector<std::unique_ptr<sim::UsbDevice>> gone; // unplugged: the model may still name them
    // Cards and gameports are keyed by their first port. claimPorts keeps ranges apart, so one
    // base cannot belong to two of them.
    std::map<uint32_t, std::unique_ptr<sim::Ns8390Card>> neCards;
    std::map<uint32_t, std::unique_ptr<sim::I82596>> boards;
    std::map<uint32_t, std::unique_ptr<sim::Gameport>> gameports;
    // What is plugged into each gameport, kept so that "pad" can change one value and leave the
    // others. No entry means nothing is plugged in.
    std::map<uint32_t, sim::GamePad> pads;
    std::vector<PortClaim> claims;
    std::map<unsigned, std::string> irqs;  // lines of the placed hardware, by holder
    // Open misc devices by the handle that "open" answered.
    std::map<int, sim::OpenFile *> files;
    // Only counts up, so a handle is not given out again after its file is closed.
    int nextFile = 1;
    // Set only by mirrorNetdevs; while false, settle() leaves the host's network alone.
    bool mirror = false;
    // An empty peer means that ip failed. The entry stays all the same, so that the failing
    // command is not repeated at every settle().
    std::map<std::string, std::string> mirrored;  // device -> its veth peer
    int nextPeer = 0;

    void syncMirrors();

    // Only checks: the caller adds the claim once the hardware is installed. Two ranges overlap
    // when each starts before the other ends: 32 ports at 0x300 end before 0x320, so a card at
    // 0x310 is refused and one at 0x320 is not.
    void claimPorts(uint32_t base, uint32_t count, const std::string &what) {
        for (const PortClaim &c : claims)
            if (base < c.base + c.count && c.base < base + count) {
                char text[160];
                snprintf(text, sizeof text, "ports %#x-%#x are taken by %s", base,
                         base + count - 1, c.what.c_str());
                refuse(text);
            }
    }
    // Only checks as well; placed devices do not share a line.
    void claimIrq(unsigned irq) {
        if (irqs.count(irq))
            refuse("interrupt line " + std::to_string(irq) + " is taken by " + irqs[irq]);
    }
    // An ISA card at its ports and line, once both are free.
    template <class Card, class Config>
    void placeCard(std::map<uint32_t, std::unique_ptr<Card>> *cards, const Config &cfg,
                   uint32_t extent, const std::string &what) {
        // Both checks come before the card exists, so a refusal leaves nothing behind. The claims
        // are recorded last, after install().
        claimPorts(cfg.base, extent, what);
        claimIrq(cfg.irq);
        auto card = std::make_unique<Card>(cfg);
        card->install();
        claims.push_back({cfg.base, extent, what});
        irqs[cfg.irq] = what;
        (*cards)[cfg.base] = std::move(card);
    }

    std::string place(const std::vector<std::string> &words);
    std::string plug(const std::vector<std::string> &words);
    std::string unplug(const std::string &path);
    UsbNode &node(const std::string &path);
    sim::OpenFile *file(const std::string &handle);
    std::string card(const std::vector<std::string> &words, bool feed);
    std::string setPad(const std::vector<std::string> &words);
    device *netdev(const std::string &name);
};

namespace {

// The word "tasks" prints for a state; one without a word is shown as its number.
std::string taskState(long state) {
    switch (state) {
    case TASK_RUNNING:
        return "running";
    case TASK_INTERRUPTIBLE:
        return "sleeping";
    case TASK_UNINTERRUPTIBLE:
        return "waiting";
    case TASK_ZOMBIE:
        return "ended";
    }
    return std::to_string(state);
}

// Text that is a number as a whole is compared with pids, anything else with task names. The first
// live match is taken, so of several tasks with one name only the first can be reached this way. A
// miss is refused, so the result is not null.
sim::detail::Task *findTask(const std::string &which) {
    char *end;
    long pid = strtol(which.c_str(), &end, 10);
    bool byPid = !which.empty() && !*end;
    for (sim::detail::Task *t : sim::detail::K().tasks)
        if (!t->exited && (byPid ? t->ts.pid == pid : which == t->ts.comm))
            return t;
    refuse("no task " + which);
}

}  // namespace

// ---------------------------------------------------------------- hardware

std::string Machine::State::place(const std::vector<std::string> &words) {
    // The command table asks for at least one word after "hw", so words[1] exists. Each kind reads
    // its settings, checks ports and line, installs the model, and only then records it.
    const std::string &kind = words[1];
    char text[160];
    if (kind == "ohci") {
        auto s = settings(words, 2, {"irq", "ports", "phys"});
        // The state has room for one controller, and the paths of plugged devices start from its
        // root hub.
        if (ohci)
            refuse("there is an OHCI controller already");
        sim::OhciConfig cfg;
        if (s.count("irq"))
            cfg.irq = static_cast<unsigned>(number(s["irq"], 1, 15, "irq"));
        if (s.count("ports"))
            cfg.ports = static_cast<int>(number(s["ports"], 1, 15, "port count"));
        // Rounded down to a 4096-byte page: 0x100abc becomes 0x100000.
        if (s.count("phys"))
            cfg.phys = static_cast<uint64_t>(number(s["phys"], 0x100000, 0x7ffff000, "address")) &
                       ~0xfffull;
        // Only the line needs checking: the controller is placed by a physical address and takes
        // no I/O ports.
        claimIrq(cfg.irq);
        ohci = std::make_unique<sim::OhciController>(cfg);
        ohci->install();
        // Kept here because plug() has to check root port numbers later, when this configuration
        // is gone.
        rootPorts = cfg.ports;
        irqs[cfg.irq] = "the OHCI controller";
        snprintf(text, sizeof text, "ohci at %#llx irq %u, %d ports",
                 static_cast<unsigned long long>(cfg.phys), cfg.irq, cfg.ports);
    } else if (kind == "ne") {
        auto s = settings(words, 2, {"io", "irq", "station"});
        sim::Ns8390Config cfg;
        ioAndIrq(s, &cfg);
        if (s.count("station")) {
            std::vector<uint8_t> station = hexBytes({s["station"]}, 0);
            // The copy below writes as many bytes as were given into the 6-byte address, so the
            // count must be right first.
            if (station.size() != 6)
                refuse("a station address has 6 bytes");
            std::copy(station.begin(), station.end(), cfg.station.begin());
        }
        // A card at 0x300 takes 32 ports, 0x300 to 0x31f.
        placeCard(&neCards, cfg, 32, "an NE card");
        snprintf(text, sizeof text, "ne at %#x irq %u, station %s", cfg.base, cfg.irq,
                 hex(cfg.station.data(), 6, ":").c_str());
    } else if (kind == "i82596") {
        auto s = settings(words, 2, {"io", "irq"});
        sim::I82596Config cfg;
        ioAndIrq(s, &cfg);
        // The board takes 0x11 = 17 ports, the last one being base + 0x10.
        placeCard(&boards, cfg, 0x11, "an 82596 board");
        snprintf(text, sizeof text, "i82596 at %#x irq %u", cfg.base, cfg.irq);
    } else if (kind == "gameport") {
        auto s = settings(words, 2, {"io", "pad"});
        uint32_t io = 0x201;
        if (s.count("io"))
            io = static_cast<uint32_t>(number(s["io"], 0x200, 0x3ff, "io"));
        // Pad id 0 stands for an empty port, also when no pad was asked for.
        long pad = s.count("pad") ? number(s["pad"], 0, 4, "pad id") : 0;
        claimPorts(io, 1, "a gameport");
        auto port = std::make_unique<sim::Gameport>(io);
        port->install();
        // The pad is also noted in `pads`, which setPad() and the hardware list read instead of
        // asking the model.
        if (pad) {
            sim::GamePad p;
            p.id = static_cast<int>(pad);
            port->plug(p);
            pads[io] = p;
        }
        claims.push_back({io, 1, "a gameport"});
        gameports[io] = std::move(port);
        // The text built from the pad's number is a temporary; it lives until the end of this
        // statement, which is as long as snprintf needs it.
        snprintf(text, sizeof text, "gameport at %#x, %s", io,
                 pad ? ("pad " + std::to_string(pad)).c_str() : "nothing plugged in");
    } else {
        refuse("unknown hardware \"" + kind + "\" (ohci, ne, i82596, gameport)");
    }
    return std::string(text) + "\n";
}

// ------------------------------------------------------------------ USB

UsbNode &Machine::State::node(const std::string &path) {
    // Finds a plugged device or refuses, so callers need no check. The reference holds until that
    // entry is erased.
    auto it = usb.find(path);
    if (it == usb.end())
        refuse("nothing plugged in at USB port " + path);
    return it->second;
}

std::string Machine::State::plug(const std::vector<std::string> &words) {
    if (!ohci)
        refuse("no USB host controller (place one with \"hw ohci\")");
    const std::string &path = words[1], &kind = words[2];
    // The last dot separates the port from the hub it is on: "1.3.2" is port 2 of the hub at
    // "1.3", and "2", without a dot, is a port of the root hub.
    size_t dot = path.rfind('.');
    std::string parent = dot == std::string::npos ? "" : path.substr(0, dot);
    std::string last = dot == std::string::npos ? path : path.substr(dot + 1);
    sim::UsbHub *hub = nullptr;
    int portCount = rootPorts;
    if (!parent.empty()) {
        auto it = usb.find(parent);
        // The parent must be plugged in already and be a hub, so a tree has to be built from the
        // root outwards.
        if (it == usb.end() || !it->second.hub)
            refuse("no hub at USB port " + parent);
        hub = it->second.hub;
        portCount = hub->ports();
    }
    long port = number(last, 1, INT_MAX, "port");
    // Checked apart from the parsing, so that the message can name the hub and how many ports it
    // has.
    if (port > portCount)
        refuse("no port " + last +
               (parent.empty() ? " on the root hub" : " on the hub at " + parent) +
               " (" + std::to_string(portCount) + " ports)");
    if (usb.count(path))
        refuse("USB port " + path + " is taken by a " + usb[path].kind);

    const char *const kinds[] = {"keyboard", "mouse", "audio", "hub"};
    // An unknown kind must be caught here, since the chain below ends in a plain else that makes a
    // hub.
    if (std::find(std::begin(kinds), std::end(kinds), kind) == std::end(kinds))
        refuse("unknown USB device \"" + kind + "\" (keyboard, mouse, hub, audio)");
    if (words.size() > 3 && kind != "hub")
        refuse("only a hub takes a setting (its port count)");
    // A hub has 4 ports unless the request says otherwise.
    long ports = words.size() > 3 ? number(words[3], 1, 15, "port count") : 4;
    UsbNode n;
    n.kind = kind;
    // The new pointer is stored under its own type first and then handed to the owning `device`,
    // which knows only the base type.
    if (kind == "keyboard")
        n.device.reset(n.keyboard = new sim::BootKeyboard);
    else if (kind == "mouse")
        n.device.reset(n.mouse = new sim::BootMouse);
    else if (kind == "audio")
        n.device = std::make_unique<sim::AudioDevice>();
    else
        n.device.reset(n.hub = new sim::UsbHub(static_cast<int>(ports)));
    // Attaching before the node moves into the map is fine: the move passes on the ownership, and
    // the device's address stays the same.
    if (hub)
        hub->attach(static_cast<int>(port), n.device.get());
    else
        ohci->attach(static_cast<int>(port), n.device.get());
    usb[path] = std::move(n);
    return kind + " plugged in at USB port " + path + "\n";
}

std::string Machine::State::unplug(const std::string &path) {
    // Called only for its refusal when nothing is plugged in at the path.
    node(path);
    size_t dot = path.rfind('.');
    int port = atoi(path.substr(dot == std::string::npos ? 0 : dot + 1).c_str());
    if (dot == std::string::npos)
        ohci->detach(port);
    else
        usb[path.substr(0, dot)].hub->detach(port);
    // The device and everything behind it leave the tree; the objects stay
    // alive, since a model may still hold on to them until its next frame.
    std::string prefix = path + ".";
    for (auto it = usb.begin(); it != usb.end();) {
        // The dot in the prefix keeps neighbours apart: unplugging "1" takes "1.3" and "1.3.2"
        // with it, but not "10".
        if (it->first == path || it->first.compare(0, prefix.size(), prefix) == 0) {
            // `gone` takes over the ownership; nothing is removed from it again, so unplugged
            // devices stay in memory.
            gone.push_back(std::move(it->second.device));
            // erase() gives the next entry, so the loop must not advance by itself here.
            it = usb.erase(it);
        } else {
            ++it;
        }
    }
    return "USB port " + path + " is empty\n";
}

// ------------------------------------------------------------ misc files

sim::OpenFile *Machine::State::file(const std::string &handle) {
    // A handle that is no number from 1 up is refused by number(), an unknown one just below;
    // callers get an open file.
    auto it = files.find(static_cast<int>(number(handle, 1, INT_MAX, "file handle")));
    if (it == files.end())
        refuse("no open file " + handle);
    return it->second;
}

// -------------------------------------------------------------- gameports

std::string Machine::State::setPad(const std::vector<std::string> &words) {
    uint32_t io = static_cast<uint32_t>(number(words[1], 0, 0xffff, "io"));
    if (!gameports.count(io))
        refuse("no gameport at " + words[1]);
    auto set = settings(words, 2, {"id", "x", "y", "buttons", "rudder", "a0", "a1", "a2", "a3"});
    // Starts from the pad that is plugged in, so settings not named keep their values. An empty
    // port starts from a default pad.
    sim::GamePad pad = pads.count(io) ? pads[io] : sim::GamePad{};
    if (set.count("id"))
        pad.id = static_cast<int>(number(set["id"], 0, 4, "pad id"));
    // One setting feeds both of the pad's fields for this axis; "y" and "buttons" do the same for
    // theirs.
    if (set.count("x"))
        pad.x = pad.xl_x = static_cast<int>(number(set["x"], -256, 255, "x"));
    if (set.count("y"))
        pad.y = pad.xl_y = static_cast<int>(number(set["y"], -256, 255, "y"));
    if (set.count("buttons"))
        pad.buttons = pad.xl_buttons = static_cast<int>(number(set["buttons"], 0, 2047, "buttons"));
    if (set.count("rudder"))
        pad.rudder = static_cast<int>(number(set["rudder"], -1, 253, "rudder"));
    // "a0" sets analog[0], "a1" analog[1] and so on; -1 is accepted as the lowest value.
    for (size_t i = 0; i < pad.analog.size(); i++) {
        std::string key = "a" + std::to_string(i);
        if (set.count(key))
            pad.analog[i] = static_cast<int>(number(set[key], -1, 253, "analog axis"));
    }
    // The stored pad is forgotten too, so the next one plugged in starts from defaults and not
    // from old positions.
    if (pad.id == 0) {
        gameports[io]->unplug();
        pads.erase(io);
        return "gameport " + words[1] + ": nothing plugged in\n";
    }
    gameports[io]->plug(pad);
    pads[io] = pad;
    return "gameport " + words[1] + ": pad " + std::to_string(pad.id) + "\n";
}

// A joystick number the core gave out.
static int joystick(const std::string &text) {
    // Gives back the number only if a joystick with it is registered now, so the requests that
    // open, close or poll one need no check of their own.
    int js = static_cast<int>(number(text, 0, 255, "joystick number"));
    auto all = sim::js_devices();
    auto isIt = [&](const sim::JsDevice &d) { return d.number == js; };
    if (std::none_of(all.begin(), all.end(), isIt))
        refuse("no joystick " + text);
    return js;
}

// ------------------------------------------------------------- networks

device *Machine::State::netdev(const std::string &name) {
    // The `sim::` is needed: without it this member would call itself. Requests also call it only
    // for the refusal.
    device *d = sim::netdev(name);
    if (!d)
        refuse("no network device " + name);
    return d;
}

// The frames a card put on its wire ("sent"), or one frame fed to it.
std::string Machine::State::card(const std::vector<std::string> &words, bool feed) {
    uint32_t io = static_cast<uint32_t>(number(words[1], 0, 0xffff, "io"));
    sim::Wire *wire = nullptr;
    // Both kinds of card have a wire, and from here on they are treated alike. No base is in both
    // maps, because their port ranges cannot overlap.
    if (neCards.count(io))
        wire = &neCards[io]->wire();
    else if (boards.count(io))
        wire = &boards[io]->wire();
    else
        refuse("no network card at " + words[1]);
    if (feed) {
        std::vector<uint8_t> frame = hexBytes(words, 2);
        // An Ethernet header takes 14 bytes: two addresses of 6 and a type of 2.
        if (frame.size() < 14)
            refuse("a frame has at least 14 bytes");
        if (!wire->feed(frame))
            refuse("the card at " + words[1] + " does not listen");
        return std::to_string(frame.size()) + " bytes fed\n";
    }
    std::string out;
    for (const sim::Wire::Frame &f : wire->sent())
        out += hex(f.data(), f.size(), "") + "\n";
    // Reading uses the frames up: a second "sent" shows only what the card sent in between.
    wire->clear_sent();
    return out;
}

// ------------------------------------------------------- mirrored devices

namespace {

// Runs ip(8) with these words; its exit status.
int ip(const std::vector<std::string> &words) {
    // The words go to ip as separate arguments with no shell between, so nothing in a device name
    // is expanded or split.
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // ip expects its own name as the first argument. execv wants pointers to non-const
        // characters, hence the casts.
        std::vector<char *> argv{const_cast<char *>("ip")};
        for (const std::string &w : words)
            argv.push_back(const_cast<char *>(w.c_str()));
        argv.push_back(nullptr);
        // Only standard output is discarded; ip's error messages still go where this process sends
        // its own.
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        for (const char *path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
            execv(path, argv.data());
        // execv returns only on failure, so getting here means no path worked; 127 is the shell's
        // status for a command not found. _exit leaves without running the parent's exit handlers
        // or flushing its copied stdio buffers.
        _exit(127);
    }
    int status;
    // A signal may interrupt the wait, which is then taken up again so that the child is
    // collected.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // 128 stands for a child that did not exit by itself, such as one killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

void Machine::State::syncMirrors() {
    // Compares the devices registered now with those handled before. Mirrors of vanished devices
    // go first, then new devices are added.
    std::vector<std::string> names = sim::netdev_names();
    for (auto it = mirrored.begin(); it != mirrored.end();) {
        if (std::find(names.begin(), names.end(), it->first) == names.end()) {
            // Removing one end of a veth pair removes the other, so the peer needs no command of
            // its own.
            int status = ip({"link", "del", "dev", it->first});
            logEvent("%s unregistered: its mirror is gone (ip status %d)", it->first.c_str(),
                     status);
            it = mirrored.erase(it);
        } else {
            ++it;
        }
    }
    for (const std::string &name : names) {
        // Names already in `mirrored` are skipped, those whose mirror failed included.
        if (name.empty() || mirrored.count(name))
            continue;
        // The counter rises for each attempt, so a peer's name is not used twice even when ip
        // fails.
        std::string peer = "simpeer" + std::to_string(nextPeer++);
        // Named by keyword: a device name is the module's to choose, and
        // might read as one of ip's words.
        std::vector<std::string> words{"link", "add", "name", name};
        device *d = sim::netdev(name);
        // The address is passed on only if ip can use it: not all zeros and not a group address,
        // which has the lowest bit of its first byte set. 02:00:00:00:00:01 is passed,
        // 01:00:00:00:00:01 is not, and the mirror then gets an address from the host.
        if (d && std::any_of(d->dev_addr, d->dev_addr + 6, [](uint8_t b) { return b != 0; }) &&
            !(d->dev_addr[0] & 1))
            words.insert(words.end(), {"address", hex(d->dev_addr, 6, ":")});
        words.insert(words.end(), {"type", "veth", "peer", "name", peer});
        int status = ip(words);
        if (status == 0)
            logEvent("%s registered: mirrored into this network namespace", name.c_str());
        else
            logEvent("%s registered: cannot mirror it (ip status %d)", name.c_str(), status);
        mirrored[name] = status == 0 ? peer : "";
    }
}

// Mirroring makes real interfaces, so it is allowed only in a network namespace of the process's
// own. On refusal `*why` has the reason and mirroring stays off. Devices already registered get
// their mirrors at the next settle().
bool Machine::mirrorNetdevs(std::string *why) {
    if (!sim::private_network_namespace(why)) {
        *why = "refusing to mirror network devices: " + *why;
        return false;
    }
    state_->mirror = true;
    return true;
}

// -------------------------------------------------------------- machine

Machine::Machine() : state_(new State) {
    // Comes before the layer starts, so that faults and broken kernel rules are caught from then
    // on. It also gives the calling thread its signal stack.
    installFaultHandlers();
    state_->layer = std::make_unique<sim::Machine>();
    // A kernel that has been up for a second, as after a boot.
    sim::run_jiffies(100);
    // Writes out the boot messages. The log should be open by now: with no file, these lines are
    // dropped.
    flushLayerLog();
}

// The machine stays: kernel threads parked on its CPU may still refer to it
// while the process ends.
Machine::~Machine() = default;

// Lets the other tasks run until none has work left, then mirrors device changes and writes the
// log. After a request it brings out the effects of what that request woke.
void Machine::settle() {
    sim::detail::Kernel &k = sim::detail::K();
    // Limited to 100 rounds, since a task that stays runnable would otherwise keep the server here
    // for good.
    for (int round = 0; round < 100; round++) {
        bool waiting = false;
        for (sim::detail::Task *t : k.tasks)
            if (t != k.running && !t->exited &&
                (t->ts.state == TASK_RUNNING ||
                 (t->ts.state == TASK_INTERRUPTIBLE && (t->ts.signal & ~t->ts.blocked))))
                waiting = true;
        if (!waiting)
            break;
        // Gives up the CPU; the loop goes on when this task is scheduled again, and looks at all
        // tasks anew.
        schedule();
    }
    // Done after the tasks have run, because they may have registered or removed devices
    // meanwhile.
    if (state_->mirror)
        state_->syncMirrors();
    // Last, so that lines from the tasks' work are in the file when this returns.
    flushLayerLog();
}

namespace {

// The two ways a leftover line gives an address: "caller" with a hexadecimal number, "function"
// with a decimal one.
std::regex addressPattern("(caller 0x[0-9a-f]+|function [0-9]+)");

// The layer's leftovers, each naming the module its address points into.
std::vector<std::string> layerLeftovers() {
    std::vector<std::string> out;
    // A copy, because the module's name may be added to the line.
    for (std::string line : sim::leftovers()) {
        std::smatch m;
        if (std::regex_search(line, m, addressPattern)) {
            std::string what = m.str(1);
            // The first letter tells the two forms apart. The offsets skip "caller " (7
            // characters) and "function " (9), which leaves just the number.
            unsigned long at = what[0] == 'c' ? strtoul(what.c_str() + 7, nullptr, 16)
                                              : strtoul(what.c_str() + 9, nullptr, 10);
            // codeName gives an empty text for the kernel's own code, so such a line stays as it
            // was.
            line += codeName(static_cast<uint32_t>(at));
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace

std::vector<std::string> Machine::leftovers() const { return layerLeftovers(); }

// The first word selects a row of the table, whose word limits are checked before its function
// runs. True puts the answer in `*output`, which may be empty; false puts the reason there.
bool Machine::control(const std::vector<std::string> &words, std::string *output) {
    using Words = std::vector<std::string>;
    // One row per request: its words after the name (fewest, most), how it
    // is written, and what it does; the answer is its text.
    struct Command {
        const char *name;
        // Both limits leave out the request's name: "move", with 4 and 5, is 5 or 6 words in all.
        size_t min, max;
        const char *usage;
        // Null for requests that are listed in the help but not run from this table.
        std::string (*run)(State &, const Words &);
    };
    // Plain function pointers are enough, as the lambdas capture nothing; what they work on comes
    // in as the State argument.
    static const Command commands[] = {
        {"help", 0, 0, "help", nullptr},
        {"time", 0, 0, "time  (virtual time in jiffies)", [](State &, const Words &) {
             return std::to_string(jiffies) + "\n";
         }},
        {"advance", 1, 1, "advance JIFFIES", [](State &, const Words &w) {
             sim::run_jiffies(number(w[1], 0, 100000000, "jiffies"));
             return std::to_string(jiffies) + "\n";
         }},
        {"hw", 1, 8,
         "hw ohci [irq=N] [ports=N] [phys=ADDR] | hw ne [io=N] [irq=N] [station=HEX] | "
         "hw i82596 [io=N] [irq=N] | hw gameport [io=N] [pad=ID]",
         [](State &s, const Words &w) { return s.place(w); }},
        {"hardware", 0, 0, "hardware  (what is placed)", [](State &s, const Words &) {
             std::ostringstream out;
             if (s.ohci)
                 out << "ohci, " << s.rootPorts << " ports\n";
             // The order is that of the paths as text, so a hub comes before what is plugged into
             // it, and "10" comes before "2".
             for (auto &[path, n] : s.usb) {
                 out << "usb " << path << " " << n.kind;
                 // A device has address 0 until the host gives it one, so a missing address shows
                 // that no driver has set it up yet.
                 if (n.device->address())
                     out << " address " << int(n.device->address());
                 out << "\n";
             }
             char line[64];
             for (auto &[io, card] : s.neCards) {
                 snprintf(line, sizeof line, "ne %#x\n", io);
                 out << line;
             }
             for (auto &[io, board] : s.boards) {
                 snprintf(line, sizeof line, "i82596 %#x\n", io);
                 out << line;
             }
             for (auto &[io, port] : s.gameports) {
                 snprintf(line, sizeof line, "gameport %#x", io);
                 out << line << (s.pads.count(io) ? " pad " + std::to_string(s.pads[io].id) : "")
                     << "\n";
             }
             return out.str();
         }},
        {"plug", 2, 3,
         "plug PATH keyboard|mouse|audio|hub [PORTS]  (PATH: a root port or HUB.PORT)",
         [](State &s, const Words &w) { return s.plug(w); }},
        {"unplug", 1, 1, "unplug PATH", [](State &s, const Words &w) { return s.unplug(w[1]); }},
        {"stall", 2, 2, "stall PATH REQUEST  (from now on; REQUEST: bmRequestType | bRequest << 8)",
         [](State &s, const Words &w) {
             // Path and number are both checked before the device is changed.
             UsbNode &n = s.node(w[1]);
             auto request = static_cast<uint16_t>(number(w[2], 0, 0xffff, "request"));
             // The request type is in the low byte: reading a descriptor, type 0x80 and request 6,
             // is 0x0680.
             n.device->stall_requests[request] = true;
             return std::string();
         }},
        {"keys", 2, 8, "keys PATH MODIFIERS [USAGE...]  (a keyboard's report)",
         [](State &s, const Words &w) {
             UsbNode &n = s.node(w[1]);
             // The typed pointer is null for every other kind of device.
             if (!n.keyboard)
                 refuse("the " + n.kind + " at USB port " + w[1] + " is no keyboard");
             uint8_t modifiers = static_cast<uint8_t>(number(w[2], 0, 255, "modifier byte"));
             std::vector<uint8_t> usages;
             // The limit of 8 words leaves six usages after path and modifiers, as many keys as a
             // boot keyboard's report holds. None at all reports that no key is down.
             for (size_t i = 3; i < w.size(); i++)
                 usages.push_back(static_cast<uint8_t>(number(w[i], 0, 255, "usage")));
             n.keyboard->keys(modifiers, usages);
             return std::string();
         }},
        {"move", 4, 5, "move PATH BUTTONS DX DY [WHEEL]  (a mouse's report)",
         [](State &s, const Words &w) {
             UsbNode &n = s.node(w[1]);
             if (!n.mouse)
                 refuse("the " + n.kind + " at USB port " + w[1] + " is no mouse");
             auto buttons = static_cast<uint8_t>(number(w[2], 0, 255, "buttons"));
             // The ranges are those of a signed byte, so the casts lose nothing.
             auto dx = static_cast<int8_t>(number(w[3], -128, 127, "movement"));
             auto dy = static_cast<int8_t>(number(w[4], -128, 127, "movement"));
             // The wheel is the sixth word counting the name; without it the report says it did
             // not turn.
             auto wheel = static_cast<int8_t>(w.size() > 5 ? number(w[5], -128, 127, "wheel") : 0);
             n.mouse->move(buttons, dx, dy, wheel);
             return std::string();
         }},
        {"scancodes", 0, 1, "scancodes [clear]  (what keyboards sent the console)",
         [](State &, const Words &w) {
             if (w.size() > 1 && w[1] != "clear")
                 refuse("scancodes takes only \"clear\"");
             std::string out;
             // Clearing answers nothing, so codes not read before are lost.
             if (w.size() > 1) {
                 sim::scancodes_clear();
                 return out;
             }
             char line[64];
             for (const sim::Scancode &code : sim::scancodes()) {
                 snprintf(line, sizeof line, "%lu %02x %s\n", code.jiffies, code.code,
                          code.down ? "down" : "up");
                 out += line;
             }
             return out;
         }},
        {"open", 1, 1, "open MINOR  (a misc device: answers a file handle)",
         [](State &s, const Words &w) {
             int minor = static_cast<int>(number(w[1], 0, 255, "minor"));
             // Asked first, so that a missing device and a driver refusing the open get different
             // reasons.
             if (!sim::misc_registered(minor))
                 refuse("no misc device with minor " + w[1]);
             int result = 0;
             sim::OpenFile *f = sim::misc_open(minor, &result);
             // The driver's error comes as a negative errno value, so its sign is turned for
             // strerror.
             if (!f)
                 refuse("open of minor " + w[1] + " failed: " + strerror(-result));
             // The handle is used up only here, after the open has succeeded.
             s.files[s.nextFile] = f;
             return std::to_string(s.nextFile++) + "\n";
         }},
        {"read", 2, 2, "read HANDLE COUNT", [](State &s, const Words &w) {
             sim::OpenFile *f = s.file(w[1]);
             std::vector<uint8_t> buffer(static_cast<size_t>(number(w[2], 0, 65536, "count")));
             // The driver may give fewer bytes than asked for; just the `n` it gave are printed,
             // and 0 gives an empty line.
             long n = sim::misc_read(f, buffer.data(), buffer.size());
             if (n < 0)
                 refuse(std::string("read: ") + strerror(static_cast<int>(-n)));
             return hex(buffer.data(), static_cast<size_t>(n)) + "\n";
         }},
        {"write", 2, 64, "write HANDLE HEX...", [](State &s, const Words &w) {
             sim::OpenFile *f = s.file(w[1]);
             std::vector<uint8_t> bytes = hexBytes(w, 2);
             // The answer is the number of bytes the driver took, which may be less than was sent.
             long n = sim::misc_write(f, bytes.data(), bytes.size());
             if (n < 0)
                 refuse(std::string("write: ") + strerror(static_cast<int>(-n)));
             return std::to_string(n) + "\n";
         }},
        {"poll", 1, 1, "poll HANDLE", [](State &s, const Words &w) {
             unsigned mask = sim::misc_poll(s.file(w[1]));
             // Only readability is reported; other bits the driver sets are left out.
             return std::string((mask & POLLIN) ? "readable\n" : "nothing to read\n");
         }},
        {"close", 1, 1, "close HANDLE", [](State &s, const Words &w) {
             sim::OpenFile *f = s.file(w[1]);
             s.files.erase(atoi(w[1].c_str()));
             return std::to_string(sim::misc_release(f)) + "\n";
         }},
        {"pad", 1, 12,
         "pad IO [id=N] [x=N] [y=N] [buttons=N] [rudder=N] [a0..a3=N]  (id 0: unplugged)",
         [](State &s, const Words &w) { return s.setPad(w); }},
        {"joysticks", 0, 0, "joysticks", [](State &, const Words &) {
             std::ostringstream out;
             for (const sim::JsDevice &d : sim::js_devices())
                 out << "js" << d.number << " " << d.axes << " axes " << d.buttons << " buttons "
                     << d.name << "\n";
             return out.str();
         }},
        {"js-open", 1, 1, "js-open N", [](State &, const Words &w) {
             // The result of the open is the answer itself, so a driver's error shows up as that
             // number and not as a refusal.
             return std::to_string(sim::js_open(joystick(w[1]))) + "\n";
         }},
        {"js-close", 1, 1, "js-close N", [](State &, const Words &w) {
             // Only "not open" is turned into a refusal; another result of closing is passed over.
             if (sim::js_close(joystick(w[1])) == -EBADF)
                 refuse("joystick " + w[1] + " is not open");
             return std::string();
         }},
        {"js-poll", 1, 1, "js-poll N", [](State &, const Words &w) {
             sim::JsReading r = sim::js_poll(joystick(w[1]));
             std::ostringstream out;
             out << "result " << r.result << " axes";
             for (int v : r.raw)
                 out << " " << v;
             out << " corrected";
             for (int v : r.corrected)
                 out << " " << v;
             // Hexadecimal output stays on for the rest of the stream, so the buttons have to come
             // after the axes.
             out << " buttons 0x" << std::hex << r.buttons << "\n";
             return out.str();
         }},
        {"ifup", 1, 1, "ifup DEV", [](State &s, const Words &w) {
             // Called for its refusal only: an unknown name is reported as such before the driver
             // is involved.
             s.netdev(w[1]);
             int r = sim::netdev_open(w[1]);
             if (r < 0)
                 refuse(w[1] + ": open failed: " + strerror(-r));
             return std::string();
         }},
        {"ifdown", 1, 1, "ifdown DEV", [](State &s, const Words &w) {
             s.netdev(w[1]);
             sim::netdev_close(w[1]);
             return std::string();
         }},
        {"netdevs", 0, 0, "netdevs", [](State &, const Words &) {
             std::string out;
             char line[200];
             for (const std::string &name : sim::netdev_names()) {
                 device *d = sim::netdev(name);
                 snprintf(line, sizeof line, "%s %s io %#lx irq %u address %s\n", name.c_str(),
                          (d->flags & IFF_UP) ? "up" : "down", d->base_addr, d->irq,
                          hex(d->dev_addr, 6, ":").c_str());
                 out += line;
             }
             return out;
         }},
        {"stats", 1, 1, "stats DEV", [](State &s, const Words &w) {
             s.netdev(w[1]);
             net_device_stats st = sim::netdev_stats(w[1]);
             std::ostringstream out;
             out << "rx_packets " << st.rx_packets << " tx_packets " << st.tx_packets
                 << " rx_bytes " << st.rx_bytes << " tx_bytes " << st.tx_bytes << " rx_errors "
                 << st.rx_errors << " tx_errors " << st.tx_errors << " rx_dropped "
                 << st.rx_dropped << " tx_dropped " << st.tx_dropped << "\n";
             return out.str();
         }},
        {"send", 2, 64, "send DEV HEX...  (a frame through the device)",
         [](State &s, const Words &w) {
             device *d = s.netdev(w[1]);
             std::vector<uint8_t> frame = hexBytes(w, 2);
             // Name, length and device state are checked in turn before the driver sees the frame.
             if (frame.size() < 14)
                 refuse("a frame has at least 14 bytes");
             if (!(d->flags & IFF_UP))
                 refuse(w[1] + " is down");
             if (!sim::netdev_send(w[1], frame))
                 refuse(w[1] + ": the transmit queue is full");
             return std::string();
         }},
        {"received", 1, 1, "received DEV  (frames the driver handed up)",
         [](State &s, const Words &w) {
             s.netdev(w[1]);
             std::string out;
             for (const sim::Frame &f : sim::received_frames(w[1]))
                 out += hex(f.data(), f.size(), "") + "\n";
             return out;
         }},
        {"feed", 2, 64, "feed IO HEX...  (a frame to the card at IO)",
         [](State &s, const Words &w) { return s.card(w, true); }},
        {"sent", 1, 1, "sent IO  (frames the card at IO put on its wire)",
         [](State &s, const Words &w) { return s.card(w, false); }},
        {"signal", 2, 2, "signal TASK SIGNAL", [](State &, const Words &w) {
             sim::detail::Task *t = findTask(w[1]);
             auto named = signalNames.find(w[2]);
             // A name from the table is tried first; other text has to be a number from 1 to 32.
             int sig = named != signalNames.end() ? named->second
                                                  : static_cast<int>(number(w[2], 1, 32, "signal"));
             // The task carrying out this request cannot be its own target.
             if (t == sim::detail::K().running)
                 refuse("task " + w[1] + " is the one serving this request");
             // The last argument marks the signal as sent by the kernel, so the sender's
             // permissions are not checked.
             send_sig(sig, &t->ts, 1);
             return std::string();
         }},
        {"apm", 1, 1, "apm EVENT  (suspend, resume... or a number)", [](State &, const Words &w) {
             auto named = apmEvents.find(w[1]);
             // A known name gives its code; anything else must be a number that fits the 16-bit
             // event.
             auto event = named != apmEvents.end()
                              ? named->second
                              : static_cast<unsigned short>(number(w[1], 1, 0xffff, "APM event"));
             sim::apm_event(event);
             return std::string();
         }},
        {"tasks", 0, 0, "tasks", [](State &, const Words &) {
             std::ostringstream out;
             for (sim::detail::Task *t : sim::detail::K().tasks)
                 if (!t->exited)
                     out << t->ts.pid << " " << t->ts.comm << " " << taskState(t->ts.state) << "\n";
             return out.str();
         }},
        {"devices", 0, 0, "devices  (misc devices, interrupt lines, network and joystick devices)",
         [](State &, const Words &) {
             std::ostringstream out;
             // A driver may register without a name, and a null pointer must not reach the stream.
             for (auto &[minor, misc] : sim::detail::K().misc)
                 out << "misc " << minor << " " << (misc->name ? misc->name : "") << "\n";
             for (auto &[line, actions] : sim::detail::K().irqs)
                 for (auto &a : actions)
                     out << "irq " << line << " " << a.name << "\n";
             for (const std::string &name : sim::netdev_names())
                 out << "net " << name << "\n";
             for (const sim::JsDevice &d : sim::js_devices())
                 out << "joystick " << d.number << " " << d.name << "\n";
             return out.str();
         }},
        {"allocated", 0, 0, "allocated [MODULE]  (what is still allocated or registered)",
         [](State &, const Words &) {
             std::string out;
             for (const std::string &line : layerLeftovers())
                 out += line + "\n";
             return out;
         }},
        {"modules", 0, 0, "modules  (as /proc/modules)", nullptr},  // the kernel answers it
    };

    try {
        // Must come first: the tests below read words[0] and take 1 from the word count.
        if (words.empty())
            refuse("no request");
        // Answered here because it needs the whole table. With further words it is not taken as
        // help and ends as an unknown request.
        if (words.size() == 1 && words[0] == "help") {
            output->clear();
            for (const Command &c : commands)
                *output += std::string(c.usage) + "\n";
            return true;
        }
        const Command *command = nullptr;
        for (const Command &c : commands)
            if (words[0] == c.name && c.run)
                command = &c;
        if (!command)
            refuse("unknown request \"" + words[0] + "\" (try help)");
        // The name is not counted: "move 1 0 5 5" has five words and passes as four. This check
        // lets the functions index their required words freely.
        if (words.size() - 1 < command->min || words.size() - 1 > command->max)
            refuse("wrong number of words for " + words[0] + " (try help)");
        *output = command->run(*state_, words);
    } catch (const Refusal &r) {
        *output = r.text;
        // Only refusals end here; an exception of another type goes on to the caller.
        return false;
    }
    return true;
}

}  // namespace simkernel
