// The driver table, the module-options table and the device checks. Rows
// stay in their fixed order: menus list them so, and searches by module name
// find the first of several rows for one module (3c59x, epic100, seagate).
#include "hardware/drivertable.h"

#include "core/log.h"
#include "hardware/probes.h"
#include "net/netconfig.h"

#include <cstring>
#include <string>

// Ties each selectable driver to a module name and, for some rows, to a function that tells
// whether its device is there. A lookup goes by module name: findDriverIndex gives the row here,
// and findModuleOptions gives the matching row of load options, which points to a list of the
// parameters to ask for. The Ethernet, Token Ring and SCSI checks only ask about the present
// state, while the PLIP check also stores the interface it found, so it has to run before
// plipDeviceName can give a name. Rows with a null check need a test of that pointer before a
// call.
DriverEntry driverTable[] = {
    // Network
    {"3com 3c509", "3c509", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"3com 3c501", "3c501", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"3com 3c503", "3c503", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"3com 3c505", "3c505", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"3com 3c507", "3c507", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"3com 3c515", "3c515", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"3com 3c59x (Vortex)", "3c59x", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"3com 3c90x (Boomerang)", "3c59x", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"Allied Telesis AT1700", "at1700", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"Ansel Communication AC3200", "ac3200", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"AMD PC/Net 32", "pcnet32", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"Apricot 82596", "apricot", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"ATP", "atp", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"Cabletron E2100", "e2100", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"Compaq Netelligent", "tlan", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"Digital 425,434,435,450,500", "de4x5", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"Digital DEPCA and EtherWORKS", "depca", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"Digital EtherWORKS 3", "ewrk3", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"Digital 21040 (Tulip)", "tulip", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"D-Link DE-600 pocket adapter", "de600", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"D-Link DE-620 pocket adapter", "de620", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"EPIC 100", "epic100", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"HP10/100VG any LAN ", "hp100", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"HP LAN/AnyLan", "hp", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"HP PCLAN/plus", "hp-plus", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"ICL EtherTeam 16i", "eth16i", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"Intel EtherExpress", "eexpress", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"Intel EtherExpress Pro", "eepro", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"Intel EtherExpress Pro 100", "eepro100", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"Lance", "lance", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"Mylex LNE390", "lne390", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"NE2000 and compatible", "ne", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"NE2000 PCI", "ne2k-pci", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"NE3210", "ne3210", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"NI 5010", "ni5010", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"NI 5210", "ni52", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"NI 6510", "ni65", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"PLIP (parallel port)", "plip", nullptr, checkPlipDevice, DRIVER_NET, NET_PLIP},
    {"RealTek RTL8129/8139", "rtl8139", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"Racal-Interlan ES3210", "es3210", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"RedCreek PCI45 LAN", "rcpci45", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"SMC 83c170 EPIC/100", "epic100", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"SMC 9000 series", "smc9194", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"SMC Ultra", "smc-ultra", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"SMC Ultra 32", "smc-ultra32", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"Token Ring", "ibmtr", nullptr, checkTokenRingDevice, DRIVER_NET, NET_TOKENRING},
    {"VIA Rhine", "via-rhine", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    {"WD8003, WD8013 and compatible", "wd", nullptr, checkEthernetDevice, DRIVER_NET, NET_ETHERNET},
    // SCSI
    {"Adaptec 152x", "aha152x", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"Adaptec 1542", "aha1542", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"Adaptec 1740", "aha1740", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"Adaptec 2740, 2840, 2940", "aic7xxx", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"AdvanSys Adapters", "advansys", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"Always IN2000", "in2000", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"AMD SCSI", "AM53C974", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"AMI MegaRAID", "megaraid", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"BusLogic Adapters", "BusLogic", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"Compaq Smart-2/P RAID Controller", "cpqarray", nullptr, nullptr, DRIVER_SCSI, NET_NONE},
    {"DTC 3180/3280", "dtc", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"EATA DMA Adapters", "eata_dma", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"EATA PIO Adapters", "eata_pio", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"Future Domain TMC-885, TMC-950", "seagate", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"Future Domain TMC-16x0", "fdomain", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"ICP Disk Array Controller", "gdth", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"Iomega PPA3 (parallel port Zip)", "ppa", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"Mylex DAC960", "DAC960", nullptr, nullptr, DRIVER_SCSI, NET_NONE},
    {"NCR 5380", "g_NCR5380", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"NCR 53c406a", "NCR53c406a", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"NCR 53c7xx", "53c7,8xx", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"NCR 53C8xx PCI", "ncr53c8xx", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"Perceptive Solutions PCI-2000", "pci2000", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"Pro Audio Spectrum/Studio 16", "pas16", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"Qlogic FAS", "qlogicfas", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"Qlogic ISP", "qlogicisp", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"Seagate ST01/02", "seagate", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"Trantor T128/T128F/T228", "t128", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"UltraStor 14F/34F", "u14-34f", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"UltraStor 14F/24F/34F", "ultrastor", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    {"Western Digital wd7000", "wd7000", nullptr, checkScsiDriver, DRIVER_SCSI, NET_NONE},
    // PCMCIA
    {"PCMCIA core support", "pcmcia_core", nullptr, nullptr, DRIVER_PCMCIA, NET_NONE},
    {"PCMCIA card support", "ds", nullptr, nullptr, DRIVER_PCMCIA, NET_NONE},
    {"PCMCIA i82365 controller", "i82365", nullptr, nullptr, DRIVER_PCMCIA, NET_NONE},
    {"PCMCIA tcic controller", "tcic", nullptr, nullptr, DRIVER_PCMCIA, NET_NONE},
    // Filesystem
    {"iso9660", "isofs", nullptr, nullptr, DRIVER_FS, NET_NONE},
    {"Network File System (nfs)", "nfs", nullptr, nullptr, DRIVER_FS, NET_NONE},
    {"Windows SMB", "smbfs", nullptr, nullptr, DRIVER_FS, NET_NONE},
    // CD-ROM
    {"Aztech CD", "aztcd", nullptr, nullptr, DRIVER_CDROM, NET_NONE},
    {"Backpack CDROM", "bpcd", nullptr, nullptr, DRIVER_CDROM, NET_NONE},
    {"Goldstar R420", "gscd", nullptr, nullptr, DRIVER_CDROM, NET_NONE},
    {"Mitsumi", "mcd", nullptr, nullptr, DRIVER_CDROM, NET_NONE},
    {"Mitsumi (alternate)", "mcdx", nullptr, nullptr, DRIVER_CDROM, NET_NONE},
    {"Optics Storage 8000", "optcd", nullptr, nullptr, DRIVER_CDROM, NET_NONE},
    {"Phillips CM206/CM260", "cm206", nullptr, nullptr, DRIVER_CDROM, NET_NONE},
    {"Sanyo", "sjcd", nullptr, nullptr, DRIVER_CDROM, NET_NONE},
    {"Sony CDU-31A", "cdu31a", nullptr, nullptr, DRIVER_CDROM, NET_NONE},
    {"Sony CDU-5xx", "sonycd535", nullptr, nullptr, DRIVER_CDROM, NET_NONE},
    {"SoundBlaster/Panasonic", "sbpcd", nullptr, nullptr, DRIVER_CDROM, NET_NONE},
    // Other
    {"Loopback device", "loop", nullptr, nullptr, DRIVER_OTHER, NET_NONE},
    {"Parallel Printer", "lp", nullptr, nullptr, DRIVER_OTHER, NET_NONE},
    {nullptr, nullptr, nullptr, nullptr, DRIVER_OTHER, NET_NONE},
};
// The count leaves out the end row, so driverTable[driverTableCount] is still a valid element, the
// one with null names. A row added without raising the count stops the build here; otherwise
// findDriverIndex would end its search one row early.
static_assert(sizeof driverTable / sizeof driverTable[0] == driverTableCount + 1,
              "the driver table has its fixed rows and an end row");

// The position carries the meaning: 0 is autoprobing and 1 is typing the options in, so the two
// texts can't be swapped without changing what a chosen index stands for.
const char *const moduleOptionChoices[2] = {"Autoprobe", "Specify options"};

// Each parameter name keeps its equals sign, so a value can follow it directly. The parameter
// lists are reached from outside through moduleOptionTable, and being static they live as long as
// the pointers stored there. Each list ends with a row of nulls because the table holds no length.
static const ModuleParameter cdu31aParameters[] = {
    {"cdu31a_port=", "Base IO port:", ""},
    {"cdu31a_irq=", "IRQ level:", ""},
    {nullptr, nullptr, nullptr},
};
// One parameter takes both values here, so the prompt asks for base and IRQ together instead of
// using a row for each.
static const ModuleParameter cm206Parameters[] = {
    {"cm206=", "IO base, IRQ:", ""},
    {nullptr, nullptr, nullptr},
};
// The third field holds the value alone, without the name: "io=" followed by "0x0b" gives
// "io=0x0b". The option text in this module's table row is a separate string and is written out in
// full.
static const ModuleParameter de4x5Parameters[] = {
    {"io=", "Base IO port:", "0x0b"},
    {nullptr, nullptr, nullptr},
};
// The three rows belong together: the first sets a flag to 1, and the port and interrupt follow as
// parameters of their own.
static const ModuleParameter fdomainParameters[] = {
    {"setup_called=", "Use other options", "1"},
    {"port_base=", "Base IO port:", "0xd800"},
    {"interrupt_level=", "Interrupt level (IRQ):", "10"},
    {nullptr, nullptr, nullptr},
};
// Joining the second row's name and value gives "irq=7", the same text as the option string in the
// parport_pc row of moduleOptionTable. The two are separate literals, so a change to one doesn't
// reach the other.
static const ModuleParameter parportPcParameters[] = {
    {"io=", "Base IO port:", "0x378"},
    {"irq=", "IRQ level:", "7"},
    {nullptr, nullptr, nullptr},
};
static const ModuleParameter mcdParameters[] = {
    {"mcd=", "Base IO port:", ""},
    {nullptr, nullptr, nullptr},
};
// The port value is a single string with five addresses separated by colons, not one address. The
// IRQ row has a null value where other lists use an empty text, so code that reads the value must
// accept null. That row doesn't end the list, since its name is set.
static const ModuleParameter neParameters[] = {
    {"io=", "Base IO port:", "0x300:0x280:0x320:0x340:0x360"},
    {"irq=", "IRQ level:", nullptr},
    {nullptr, nullptr, nullptr},
};
static const ModuleParameter optcdParameters[] = {
    {"optcd=", "Base IO port:", ""},
    {nullptr, nullptr, nullptr},
};
// Port, IRQ and label all go into the one parameter, as the prompt says.
static const ModuleParameter sbpcdParameters[] = {
    {"sbpcd=", "IO base, IRQ, label:", ""},
    {nullptr, nullptr, nullptr},
};

// A null parameter list means that the module has a row but nothing to ask for. Some names, such
// as 8390, parport and vfat, have no row in driverTable, so a module found here may be unknown to
// findDriverIndex. Names don't repeat, so the row order doesn't affect a search, but the null row
// must stay last because findModuleOptions stops there.
const ModuleOptionInfo moduleOptionTable[] = {
    {"8390", 1, nullptr, 0, nullptr},
    {"cdu31a", 0, cdu31aParameters, 0, nullptr},
    {"cm206", 0, cm206Parameters, 0, nullptr},
    {"de4x5", 1, de4x5Parameters, 1, "io=0"},
    {"ds", 1, nullptr, 0, nullptr},
    {"fdomain", 1, fdomainParameters, 0, nullptr},
    {"i82365", 1, nullptr, 0, nullptr},
    {"isofs", 1, nullptr, 0, nullptr},
    {"loop", 1, nullptr, 0, nullptr},
    {"lp", 1, nullptr, 0, nullptr},
    {"parport", 1, nullptr, 0, nullptr},
    {"parport_pc", 1, parportPcParameters, 0, "irq=7"},
    {"mcd", 0, mcdParameters, 0, nullptr},
    {"ne", 0, neParameters, 2, "io=0x300"},
    {"nfs", 1, nullptr, 0, nullptr},
    {"optcd", 0, optcdParameters, 0, nullptr},
    {"pcmcia_core", 1, nullptr, 0, nullptr},
    {"sbpcd", 1, sbpcdParameters, 0, nullptr},
    {"smbfs", 1, nullptr, 0, nullptr},
    {"tcic", 1, nullptr, 0, nullptr},
    {"vfat", 1, nullptr, 0, nullptr},
    {nullptr, 0, nullptr, 0, nullptr},
};

// Returns driverTableCount for an unknown module, not -1, so callers must compare with the count
// before using the row. The match is exact and case-sensitive. For example, "3c59x" gives 6, the
// Vortex row, and the Boomerang row at 7 is not reached by this search.
int findDriverIndex(const char *module) {
    int i = 0;
    // The bound is tested first, since the end row has a null module name that strcmp must not
    // receive.
    while (i < driverTableCount && std::strcmp(driverTable[i].module, module) != 0)
        i++;
    // After a full pass without a match, i equals driverTableCount, which is the index of the end
    // row.
    return i;
}

// The result points into the constant table, so it needs no release and stays valid for the whole
// run. The name must not be null.
const ModuleOptionInfo *findModuleOptions(const char *module) {
    for (const ModuleOptionInfo *row = moduleOptionTable; row->module; row++)
        if (std::strcmp(row->module, module) == 0)
            return row;
    // Null means no row at all, as for "3c509". That differs from "loop", whose row is returned
    // with a null parameter list.
    return nullptr;
}

// The text belongs to the table, or is the caller's own argument when no row matches, so it must
// not be freed.
const char *driverDescription(const char *module) {
    for (const DriverEntry *row = driverTable; row->module; row++)
        if (std::strstr(row->module, module))
            return row->description;
    // Falling back to the module name gives callers something to show and saves them a null test.
    // This pointer lasts only as long as the argument does.
    return module;
}

// The row argument is unused, so the answer is the same for each Ethernet driver: only the first
// interface name, eth0, is looked up.
int checkEthernetDevice(DriverEntry *) { return interfaceExists("eth0"); }

// Works like the Ethernet check, but Token Ring interfaces have their own name series, which
// starts at tr0.
int checkTokenRingDevice(DriverEntry *) { return interfaceExists("tr0"); }

// Shared between checkPlipDevice, which alone writes it, and plipDeviceName, which reads it. Empty
// means that no check has run yet or that the last one found nothing.
static std::string plipInterface;

// Unlike the Ethernet check it tries several names, because the interface number can differ, and
// it keeps the one that matched for later use.
int checkPlipDevice(DriverEntry *) {
    // Clearing first keeps a name from an earlier successful check from surviving a failed one.
    plipInterface.clear();
    // The lowest number wins: if plip1 and plip2 both exist, plip1 is stored and plip2 isn't
    // looked at.
    for (const char *name : {"plip0", "plip1", "plip2"}) {
        if (interfaceExists(name)) {
            plipInterface = name;
            logLine("%s will be used for PLIP", name);
            return 1;
        }
    }
    // The name is still empty here, so plipDeviceName returns null after a failed check.
    return 0;
}

// The pointer refers to the stored string's own buffer, so another checkPlipDevice call can make
// it invalid. Copy the name if it must outlast that.
const char *plipDeviceName() { return plipInterface.empty() ? nullptr : plipInterface.c_str(); }

// Asks whether SCSI devices are available at all, without looking at which driver's row was
// passed. The cpqarray and DAC960 rows don't use it, although they are listed as SCSI drivers.
int checkScsiDriver(DriverEntry *) { return scsiDevicesAvailable(); }
