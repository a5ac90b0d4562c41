/* PCI lookup: the devices the kernel found at boot, by class or by id. */
#ifndef LINUX22_PCI_H
#define LINUX22_PCI_H

#include <linux22/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PCI_BASE_ADDRESS_SPACE 0x01
#define PCI_BASE_ADDRESS_SPACE_IO 0x01
#define PCI_BASE_ADDRESS_SPACE_MEMORY 0x00
#define PCI_BASE_ADDRESS_MEM_MASK (~0x0fUL)
#define PCI_BASE_ADDRESS_IO_MASK (~0x03UL)

#define PCI_CLASS_SERIAL_USB_OHCI 0x0C0310

struct pci_dev {
    struct pci_dev *next;
    unsigned int devfn;
    unsigned short vendor;
    unsigned short device;
    unsigned int class_code; /* class << 8 | programming interface */
    unsigned int irq;
    unsigned long base_address[6];
};

struct pci_dev *pci_find_class(unsigned int class_code, struct pci_dev *from);
struct pci_dev *pci_find_device(unsigned int vendor, unsigned int device, struct pci_dev *from);
int pci_present(void);

#ifdef __cplusplus
}
#endif
#endif
