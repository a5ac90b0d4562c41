// Reader of the kernel's APM state line ("/proc/apm") into the APM
// information record that the laptop tools use. The file's path can be
// moved with the environment variable QN_APM_PROC, so tests read fixtures.
#ifndef QN_PLATFORM_APM_H
#define QN_PLATFORM_APM_H

struct apm_info {
    char driver_version[11];  // up to 10 characters
    int apm_version_major;
    int apm_version_minor;
    int apm_flags;            // bit 0x20: APM disabled by the BIOS or kernel
    int ac_line_status;       // bit 0: on mains
    int battery_status;
    int battery_flags;
    int battery_percentage;   // -1 when not known or above 100
    int battery_time;         // as the APM reports it; negative when not known
    int using_minutes;        // battery_time counts minutes (else seconds)
};

// Fills info (zeroed first) from the APM state file; 0 on success, -1 when
// the file cannot be read, is not a regular file (a named pipe is never
// waited on), or its line is not an APM state line.
int apm_read(apm_info *info);

// Fills info (zeroed first) from one APM state line; 0 on success, -1 when
// the text is not such a line.
int apm_parse(const char *line, apm_info *info);

// The APM state file: $QN_APM_PROC when set, else "/proc/apm".
const char *apm_proc_path();

#endif
