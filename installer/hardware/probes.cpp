// SCSI, IDE and RAID array probes over the kernel's "/proc" files and boot
// messages. Every file is read whole, so a long line is never taken for
// several, and the lists grow as devices are found.
#include "hardware/probes.h"

#include "core/runstate.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/windows.h"
#include "hardware/devices.h"
#include "hardware/kerneltext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the kernel's own texts into lists of HardwareDevice. findHardDrives runs the probes; each
// reads its source whole and, apart from the "/proc/ide" walk, hands the text to a parser that
// does no input of its own. A probe sets the caller's list only once it has succeeded, so a
// failure halfway leaves the old contents. parseScsiDevices replaces its list, while the other
// three parsers append, which lets one list collect several texts. Nothing is kept between calls.
const char scsiFile[] = "/proc/scsi/scsi";

std::string withoutTrailingBlanks(const std::string &text) {
    size_t end = text.find_last_not_of(" \t");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Disk names after "sdz" go on as the kernel's do: "sdaa", "sdab"...
std::string scsiDiskName(int index) {
    // Index 25 gives "sdz"; index 26 gives 'a' + 1 - 1 and then 'a' + 0, so "sdaa". Two letters
    // reach as far as index 701, "sdzz".
    std::string name = "sd";
    if (index >= 26)
        name += char('a' + index / 26 - 1);
    name += char('a' + index % 26);
    return name;
}

// RAID logical disks become node paths: only names of the expected shape.
bool arrayDiskName(const std::string &name) {
    // Partitions such as "ida/c0d0p10" are valid node names too, so the search for 'p' is what
    // leaves whole disks only; neither "ida/" nor "rd/" contains that letter.
    DeviceNumbers numbers;
    return deviceNodeNumbers(name.c_str(), &numbers) && name.find('p') == std::string::npos;
}

// The boot messages: "/var/log/dmesg" when readable, else "/tmp/syslog".
const char *bootMessagesFile() {
    // The file is tested under probePath but returned as the plain name, which the callers print.
    // A caller that uses the path directly, as the stat in probeIdeDevices does, must apply
    // probePath itself.
    return access(probePath("/var/log/dmesg").c_str(), R_OK) == 0 ? "/var/log/dmesg"
                                                                   : "/tmp/syslog";
}

}  // namespace

// Looks at no more than the first 79 bytes, enough to hold "Attached devices: none". A missing or
// unreadable file also answers false, so findHardDrives treats it as a machine without SCSI and
// not as a failure.
bool scsiDevicesAvailable() {
    int fd = open(probePath(scsiFile).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        logLine("failed to open %s: %s", scsiFile, std::strerror(errno));
        return false;
    }
    char buffer[80];
    ssize_t n = read(fd, buffer, sizeof buffer - 1);
    // Saved before close, which may overwrite errno.
    int error = errno;
    close(fd);
    if (n < 0) {
        logLine("failed to read %s: %s", scsiFile, std::strerror(error));
        return false;
    }
    buffer[n] = '\0';
    logLine("%s: %s", scsiFile, buffer);
    if (std::strstr(buffer, "devices: none")) {
        logLine("no scsi devices are available");
        return false;
    }
    logLine("scsi devices are available");
    return true;
}

// A state machine: the heading once, then a Host, a Vendor and a Type line for each device. Inside
// the switch, continue accepts the line, while break falls through to the shared exit that reports
// it as unexpected. The devices gather in found, so *list stays untouched on each error return.
int parseScsiDevices(const std::string &text, HardwareDeviceList *list, std::string *badLine) {
    enum { SCSI_START, SCSI_HOST, SCSI_VENDOR, SCSI_TYPE } state = SCSI_START;
    HardwareDeviceList found;
    HardwareDevice device;
    int disks = 0, tapes = 0, cdroms = 0;
    for (const std::string &line : splitLines(text)) {
        switch (state) {
        case SCSI_START:
            // The comparison includes the trailing blank and is exact. "Attached devices: none" is
            // refused here, which is why scsiDevicesAvailable has to be asked first.
            if (line != "Attached devices: ") {
                *badLine = line;
                return 1;
            }
            state = SCSI_HOST;
            continue;
        case SCSI_HOST: {
            if (!startsWith(line, "Host: "))
                break;
            size_t at = line.find("Id: ");
            if (at == std::string::npos) {
                logLine("Id: missing in %s", scsiFile);
                *badLine = line;
                return 1;
            }
            // Clears the name of the previous device. Otherwise a device of an unlisted type would
            // still carry it and be added under that name.
            device = HardwareDevice();
            // The 4 skips "Id: ", and base 10 reads "05" as 5. The mask keeps the result from
            // being negative.
            device.id = int(std::strtol(line.c_str() + at + 4, nullptr, 10) & 0x7fffffff);
            state = SCSI_VENDOR;
            continue;
        }
        case SCSI_VENDOR: {
            if (!startsWith(line, "  Vendor: "))
                break;
            size_t model = line.find("Model:");
            if (model == std::string::npos) {
                logLine("Model missing in %s", scsiFile);
                *badLine = line;
                return 1;
            }
            // Searching from model onwards puts rev at or after the end of "Model:", so the length
            // rev - modelStart cannot wrap below zero.
            size_t rev = line.find("Rev:", model);
            if (rev == std::string::npos) {
                logLine("Rev missing in %s", scsiFile);
                *badLine = line;
                return 1;
            }
            // The 10 is the length of "  Vendor: ". For "  Vendor: ABC      Model: XY 12      Rev:
            // 1.0" the vendor becomes "Abc" and the model text "XY 12", stored together as "Abc XY
            // 12".
            std::string vendor = withoutTrailingBlanks(line.substr(10, model - 10));
            size_t modelStart = model + 6;
            if (modelStart < rev && line[modelStart] == ' ')
                modelStart++;
            std::string modelText = withoutTrailingBlanks(line.substr(modelStart, rev - modelStart));
            for (size_t i = 0; i < vendor.size(); i++) {
                unsigned char c = static_cast<unsigned char>(vendor[i]);
                vendor[i] = char(i == 0 ? std::toupper(c) : std::tolower(c));
            }
            device.model = vendor + " " + modelText;
            state = SCSI_TYPE;
            continue;
        }
        case SCSI_TYPE: {
            if (!startsWith(line, "  Type:"))
                break;
            // The 7 is the length of "  Type:". The type is the first word after it; with no blank
            // behind the word, the count is larger than the rest of the line and substr stops at
            // the end.
            size_t start = line.find_first_not_of(' ', 7);
            std::string type;
            if (start != std::string::npos)
                type = line.substr(start, line.find(' ', start) - start);
            if (type == "Direct-Access") {
                // Each kind has its own counter, in the order of the file: a disk, a tape and
                // another disk become sda, st0 and sdb.
                device.name = scsiDiskName(disks++);
                device.kind = DEVICE_DISK;
            } else if (type == "Sequential-Access") {
                device.name = "st" + std::to_string(tapes++);
                device.kind = DEVICE_TAPE;
            } else if (type == "CD-ROM") {
                device.name = "scd" + std::to_string(cdroms++);
                device.kind = DEVICE_CDROM;
            }
            // A type other than the three above has no name: it is left out and uses up no number.
            if (!device.name.empty())
                found.push_back(device);
            state = SCSI_HOST;
            continue;
        }
        }
        *badLine = line;
        return 1;
    }
    *list = std::move(found);
    return 0;
}

int probeScsiDevices(HardwareDeviceList *list) {
    std::string text;
    bool openFailed;
    if (!readKernelFile(scsiFile, &text, &openFailed)) {
        logLine(openFailed ? "failed to open %s: %s" : "failed to read %s: %s", scsiFile,
                std::strerror(errno));
        return 1;
    }
    std::string badLine;
    if (parseScsiDevices(text, list, &badLine)) {
        logLine("unexpected line in %s: %s", scsiFile, badLine.c_str());
        return 1;
    }
    return 0;
}

// Takes "<4>hdc: ABC 24X, ATAPI CDROM drive" as name "hdc", model "ABC 24X" and kind DEVICE_CDROM.
// Lines of another shape are skipped without a report, since boot messages hold much else.
void parseIdeBootMessages(const std::string &text, bool testMode, HardwareDeviceList *list) {
    static const struct {
        const char *word;
        DeviceKind kind;
    } kinds[] = {{"CDROM", DEVICE_CDROM},
                 {"TAPE", DEVICE_TAPE},
                 {"FLOPPY", DEVICE_FLOPPY},
                 {"CHS", DEVICE_DISK}};
    for (const std::string &whole : splitLines(text)) {
        // Outside test mode the first three characters are the priority "<4>".
        size_t skip = testMode ? 0 : 3;
        // Guards both the substr, which throws when skip is past the end, and the reads of line[0]
        // to line[4].
        if (whole.size() < skip + 5)
            continue;
        std::string line = whole.substr(skip);
        if (line[0] != 'h' || line[1] != 'd' || !std::islower(static_cast<unsigned char>(line[2])) ||
            line[3] != ':' || line[4] != ' ')
            continue;
        // Starting at 5 keeps comma - 5 from wrapping; a comma right there gives an empty model.
        size_t comma = line.find(',', 5);
        if (comma == std::string::npos)
            continue;
        size_t first = std::string::npos;
        DeviceKind kind = DEVICE_OTHER;
        for (const auto &k : kinds) {
            // The word nearest after the comma decides, not the order of the table. npos is the
            // largest size_t, so a word that is absent never passes the comparison.
            size_t at = line.find(k.word, comma);
            if (at < first) {
                first = at;
                kind = k.kind;
            }
        }
        if (first == std::string::npos)
            continue;
        HardwareDevice device;
        device.name = line.substr(0, 3);
        device.model = line.substr(5, comma - 5);
        device.kind = kind;
        list->push_back(device);
    }
}

// Prefers "/proc/ide" and turns to the boot messages only when that directory is not readable. An
// unreadable media file fails the whole probe, while an unreadable model only yields "(none)".
int probeIdeDevices(HardwareDeviceList *list) {
    HardwareDeviceList found;
    if (access(probePath("/proc/ide").c_str(), R_OK) == 0) {
        // A missing letter does not end the search, because letters follow the cabling: a machine
        // may have hda and hdc but no hdb.
        for (char letter = 'a'; letter <= 'm'; letter++) {
            std::string drive = std::string("/proc/ide/hd") + letter;
            if (access(probePath(drive.c_str()).c_str(), R_OK) != 0)
                continue;
            std::string media = drive + "/media", text;
            if (!readKernelFile(media.c_str(), &text)) {
                errorWindow("Failed to open %s: %s\n", media.c_str(), std::strerror(errno));
                return 1;
            }
            std::string first = text.substr(0, text.find('\n'));
            HardwareDevice device;
            if (first == "disk")
                device.kind = DEVICE_DISK;
            else if (first == "cdrom")
                device.kind = DEVICE_CDROM;
            else if (first == "tape")
                device.kind = DEVICE_TAPE;
            else if (first == "floppy")
                device.kind = DEVICE_FLOPPY;
            else
                continue;
            device.name = std::string("hd") + letter;
            std::string model;
            if (readKernelFile((drive + "/model").c_str(), &model))
                device.model = model.substr(0, model.find('\n'));
            else
                device.model = "(none)";
            // Two drives share a channel: hdd is letter 3, so channel 1 and unit 1, the slave.
            device.channel = (letter - 'a') / 2;
            device.id = (letter - 'a') % 2;
            found.push_back(device);
        }
    } else {
        const char *file = bootMessagesFile();
        struct stat st;
        if (stat(probePath(file).c_str(), &st) != 0) {
            errorWindow("Failed to stat %s: %s\n", file, std::strerror(errno));
            return 1;
        }
        std::string text;
        if (!readKernelFile(file, &text)) {
            errorWindow("Failed to open %s: %s\n", file, std::strerror(errno));
            return 1;
        }
        // Drives found this way keep channel and id at 0, whatever their letter.
        parseIdeBootMessages(text, testing != 0, &found);
    }
    *list = std::move(found);
    return 0;
}

// Asks for controller 0 alone, which is also where probeCompaqArrays begins to count.
bool compaqArrayPresent() {
    int fd = open(probePath("/proc/array/ida0").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    logLine("Compaq Smart Array controllers available");
    return true;
}

void parseCompaqArray(const std::string &text, HardwareDeviceList *list) {
    for (const std::string &line : splitLines(text)) {
        if (!startsWith(line, "ida/"))
            continue;
        // "ida/c0d0: ..." gives "ida/c0d0". Without a colon the whole line is taken and left to
        // arrayDiskName to judge.
        std::string name = line.substr(0, line.find(':'));
        if (!arrayDiskName(name)) {
            logLine("ignoring array disk %s", name.c_str());
            continue;
        }
        HardwareDevice device;
        device.name = name;
        device.model = "Compaq RAID logical disk";
        device.kind = DEVICE_DISK;
        list->push_back(device);
    }
}

// The first controller file that cannot be read ends the count and is no error, so the result is 0
// even with nothing found.
int probeCompaqArrays(HardwareDeviceList *list) {
    HardwareDeviceList found;
    for (int controller = 0;; controller++) {
        std::string file = "/proc/array/ida" + std::to_string(controller), text;
        if (!readKernelFile(file.c_str(), &text))
            break;
        parseCompaqArray(text, &found);
    }
    *list = std::move(found);
    return 0;
}

void parseDac960Messages(const std::string &text, HardwareDeviceList *list) {
    for (const std::string &line : splitLines(text)) {
        size_t at = line.find("/dev/rd/");
        if (at == std::string::npos)
            continue;
        size_t colon = line.find(':', at);
        if (colon == std::string::npos)
            continue;
        // The 5 skips "/dev/" but keeps "rd/": "/dev/rd/c0d0: RAID-5, Online" gives the name
        // "rd/c0d0" and, up to the comma, the model "RAID-5".
        std::string name = line.substr(at + 5, colon - at - 5);
        if (!arrayDiskName(name)) {
            logLine("ignoring DAC960 disk %s", name.c_str());
            continue;
        }
        std::string model;
        // substr throws when its start is past the end, so a line that stops at the colon keeps an
        // empty model.
        if (colon + 2 <= line.size()) {
            size_t end = line.find(',', colon + 2);
            model = line.substr(colon + 2, end == std::string::npos ? std::string::npos
                                                                    : end - colon - 2);
        }
        logLine("DAC960: %s: %s", name.c_str(), model.c_str());
        HardwareDevice device;
        device.name = name;
        device.model = model;
        device.kind = DEVICE_DISK;
        list->push_back(device);
    }
}

// Unreadable boot messages are an error here even on a machine with no such controller, and
// findHardDrives then fails as well.
int probeDac960Devices(HardwareDeviceList *list) {
    const char *file = bootMessagesFile();
    std::string text;
    if (!readKernelFile(file, &text)) {
        errorWindow("Failed to open %s: %s\n", file, std::strerror(errno));
        return 1;
    }
    HardwareDeviceList found;
    parseDac960Messages(text, &found);
    *list = std::move(found);
    return 0;
}

int findHardDrives(HardwareDeviceList *drives) {
    HardwareDeviceList scsi, ide, dac960, compaq;
    if (scsiDevicesAvailable() && probeScsiDevices(&scsi))
        return 1;
    if (probeIdeDevices(&ide) || probeDac960Devices(&dac960))
        return 1;
    if (compaqArrayPresent() && probeCompaqArrays(&compaq))
        return 1;
    // Reached only when no probe has failed, so the caller's old list survives each return above.
    drives->clear();
    for (const HardwareDeviceList *list : {&ide, &scsi})
        for (const HardwareDevice &device : *list)
            if (device.kind == DEVICE_DISK)
                drives->push_back(device);
    // The RAID parsers produce nothing but disks, so these two lists need no filter by kind.
    drives->insert(drives->end(), dac960.begin(), dac960.end());
    drives->insert(drives->end(), compaq.begin(), compaq.end());
    return 0;
}

// The pointer leads into list itself and is valid only until that list is changed or destroyed.
const HardwareDevice *firstDeviceOfKind(const HardwareDeviceList &list, DeviceKind kind) {
    for (const HardwareDevice &device : list)
        if (device.kind == kind)
            return &device;
    return nullptr;
}
