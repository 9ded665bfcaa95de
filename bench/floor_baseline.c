/* The least work the job needs, for inputs of digits and line ends: read() in pieces of 64 KiB,
 * a 3x3 table, one write(). As a filter (floor_baseline FILE) the codes go to standard output;
 * with -w (floor_baseline -w FILE) it goes through the work file as a conversion does, with the
 * same lock, work file, unnamed new version in a locked private folder, syncs, exchange and
 * removals. It knows none of the reading rules that such inputs never use: a yardstick only,
 * whose codes are the converter's on the bench inputs. */
#define _GNU_SOURCE
#include "digit_pair_codes.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

enum { Piece = 64 * 1024 };

/* Appends to out, growing it, the bytes given. */
static void append(char **out, size_t *used, size_t *size, const char *bytes, size_t length)
{
    if (*used + length > *size) {
        *size = (*used + length) * 2;
        *out = realloc(*out, *size);
    }
    memcpy(*out + *used, bytes, length);
    *used += length;
}

/* Every character of the file but the line ends, by read() in pieces, to visit. */
static int readCharacters(int fd, void (*visit)(int, void *), void *context)
{
    static char piece[Piece];
    ssize_t n;
    while ((n = read(fd, piece, sizeof piece)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (piece[i] != '\n' && piece[i] != '\r')
                visit((unsigned char)piece[i], context);
        }
    }
    return n < 0 ? -1 : 0;
}

struct Output
{
    char *bytes;
    size_t used;
    size_t size;
    int previous;
};

static void codeOne(int c, void *context)
{
    struct Output *out = context;
    const char *text = code(c, out->previous);
    append(&out->bytes, &out->used, &out->size, text, strlen(text));
    append(&out->bytes, &out->used, &out->size, "\n", 1);
    out->previous = c;
}

static void lineOne(int c, void *context)
{
    struct Output *out = context;
    const char line[2] = {(char)c, '\n'};
    append(&out->bytes, &out->used, &out->size, line, 2);
}

static int writeAll(int fd, const char *bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n <= 0)
            return -1;
        bytes += n;
        size -= (size_t)n;
    }
    return 0;
}

int main(int argc, char **argv)
{
    const int workFile = argc == 3 && strcmp(argv[1], "-w") == 0;
    if (argc != 2 && !workFile)
        return 2;
    struct Output out = {NULL, 0, 0, 'X'};
    if (!workFile) {
        const int in = open(argv[1], O_RDONLY);
        if (in < 0 || readCharacters(in, codeOne, &out) != 0)
            return 1;
        return writeAll(STDOUT_FILENO, out.bytes, out.used) == 0 ? 0 : 1;
    }
    const int directory = open(".", O_RDONLY | O_DIRECTORY);
    if (directory < 0 || flock(directory, LOCK_EX) != 0)
        return 1;
    const int in = open(argv[2], O_RDONLY);
    struct Output lines = {NULL, 0, 0, 'X'};
    if (in < 0 || readCharacters(in, lineOne, &lines) != 0)
        return 1;
    close(in);
    const int work = open("Convert.txt", O_RDWR | O_CREAT | O_EXCL, 0600);
    if (work < 0 || writeAll(work, lines.bytes, lines.used) != 0 || lseek(work, 0, SEEK_SET) != 0
        || readCharacters(work, codeOne, &out) != 0)
        return 1;
    if (mkdir(".Varomel.txt.floor", 0700) != 0)
        return 1;
    const int private = open(".Varomel.txt.floor", O_RDONLY | O_DIRECTORY);
    const int fd = private < 0 || flock(private, LOCK_EX) != 0
        ? -1
        : openat(private, ".", O_TMPFILE | O_WRONLY, 0600);
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    const int old = faccessat(directory, "Varomel.txt", F_OK, AT_SYMLINK_NOFOLLOW) == 0;
    if (fd < 0 || writeAll(fd, out.bytes, out.used) != 0 || fchmod(fd, 0644) != 0
        || fdatasync(fd) != 0 || linkat(AT_FDCWD, self, private, "new", AT_SYMLINK_FOLLOW) != 0
        || renameat2(private, "new", directory, "Varomel.txt",
                     old ? RENAME_EXCHANGE : RENAME_NOREPLACE)
            != 0
        || (old && unlinkat(private, "new", 0) != 0) || close(fd) != 0 || close(private) != 0
        || rmdir(".Varomel.txt.floor") != 0 || fsync(directory) != 0)
        return 1;
    close(work);
    unlink("Convert.txt");
    close(directory);
    static const char done[] = "  Converted text saved in Varomel.txt   \n";
    return writeAll(STDOUT_FILENO, done, sizeof done - 1) == 0 ? 0 : 1;
}
