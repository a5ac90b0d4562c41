// Reading partition tables is not part of this build yet: no disk lists any
// partition.
#include "core/log.h"
#include "disks/partinfo.h"

#include <vector>

int scanHardDrives(std::vector<PartitionInfo> *partitions) {
    partitions->clear();
    logLine("cannot list partitions: partition tables are not in this build");
    return 1;
}
