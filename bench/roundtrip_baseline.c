/* The least a program can do for the same work: read the input's characters (one item per
 * line), write them one per line to a work file, read them back, write one code per line and
 * delete the work file. It takes the same lock on the directory and replaces the result the
 * same way (a private folder beside it, locked, holding an unnamed new version that is synced,
 * named, exchanged with the old one, the old one and the folder removed, the directory synced);
 * no item rules, no limits, no checks of names or permissions: a yardstick only. */
#define _GNU_SOURCE
#include "digit_pair_codes.h"
#include <fcntl.h>

#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    int directory = open(".", O_RDONLY | O_DIRECTORY);
    if (directory < 0 || flock(directory, LOCK_EX) != 0)
        return 1;
    FILE *in = fopen(argv[1], "r");
    FILE *work = fopen("Convert.txt", "w");
    if (!in || !work)
        return 1;
    int c;
    while ((c = getc(in)) != EOF) {
        if (c != '\n' && c != '\r') {
            putc(c, work);
            putc('\n', work);
        }
    }
    fclose(in);
    fclose(work);
    work = fopen("Convert.txt", "r");
    if (mkdir(".Varomel.txt.base", 0700) != 0)
        return 1;
    int private = open(".Varomel.txt.base", O_RDONLY | O_DIRECTORY);
    int fd = private < 0 || flock(private, LOCK_EX) != 0
        ? -1
        : openat(private, ".", O_TMPFILE | O_WRONLY, 0600);
    FILE *out = fd < 0 ? NULL : fdopen(fd, "w");
    if (!work || !out)
        return 1;
    int previous = 'X';
    while ((c = getc(work)) != EOF) {
        getc(work);
        fputs(code(c, previous), out);
        putc('\n', out);
        previous = c;
    }
    fclose(work);
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    const int old = faccessat(directory, "Varomel.txt", F_OK, AT_SYMLINK_NOFOLLOW) == 0;
    if (fflush(out) != 0 || fchmod(fd, 0644) != 0 || fdatasync(fd) != 0
        || linkat(AT_FDCWD, self, private, "new", AT_SYMLINK_FOLLOW) != 0
        || renameat2(private, "new", directory, "Varomel.txt",
                     old ? RENAME_EXCHANGE : RENAME_NOREPLACE)
            != 0
        || (old && unlinkat(private, "new", 0) != 0) || fclose(out) != 0 || close(private) != 0
        || rmdir(".Varomel.txt.base") != 0 || fsync(directory) != 0)
        return 1;
    remove("Convert.txt");
    close(directory);
    puts("  Converted text saved in Varomel.txt   ");
    return 0;
}
