/* The second stage as the virtual machine's roads meet it: prints what the
 * first stage handed over (arguments, environment, the files it left in /tmp
 * and /etc/resolv.conf, the links it made, what is mounted) on standard
 * output, which is the serial console the test reads, then powers the
 * machine off. Linked statically: the first stage replaces /lib before it
 * starts us. */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

static void printFile(const char *path) {
    FILE *f = fopen(path, "r");
    char line[1024];
    if (!f)
        return;
    printf("secundor: file %s\n", path);
    while (fgets(line, sizeof line, f)) {
        line[strcspn(line, "\n")] = '\0';
        printf("secundor: | %s\n", line);
    }
    fclose(f);
}

static void printLink(const char *path) {
    char target[4096];
    ssize_t n = readlink(path, target, sizeof target - 1);
    if (n < 0)
        return;
    target[n] = '\0';
    printf("secundor: link %s -> %s\n", path, target);
}

/* The regular files the first stage left in /tmp, except its own log. */
static void printHandOverFiles(void) {
    struct dirent **names;
    int count = scandir("/tmp", &names, NULL, alphasort);
    for (int i = 0; i < count; i++) {
        char path[512];
        struct stat st;
        snprintf(path, sizeof path, "/tmp/%s", names[i]->d_name);
        if (lstat(path, &st) == 0 && S_ISREG(st.st_mode) && strcmp(names[i]->d_name, "install.log"))
            printFile(path);
    }
    for (int i = 0; i < count; i++)
        free(names[i]);
    if (count >= 0)
        free(names);
}

int main(int argc, char **argv) {
    static const char *const links[] = {"/lib", "/etc", "/sbin", "/usr/bin", "/usr/etc", "/modules"};
    printf("\nsecundor: begin\n");
    printf("secundor: argv");
    for (int i = 0; i < argc; i++)
        printf(" %s", argv[i]);
    printf("\n");
    for (char **e = environ; *e; e++)
        printf("secundor: env %s\n", *e);
    printHandOverFiles();
    printFile("/etc/resolv.conf");
    for (size_t i = 0; i < sizeof links / sizeof links[0]; i++)
        printLink(links[i]);
    FILE *mounts = fopen("/proc/mounts", "r");
    char line[1024];
    while (mounts && fgets(line, sizeof line, mounts))
        printf("secundor: mount %s", line);
    if (mounts)
        fclose(mounts);
    printf("secundor: end\n");
    fflush(stdout);
    sync();
    reboot(RB_POWER_OFF);
    return 1;
}
