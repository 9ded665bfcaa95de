/* Loaded before the C library into the converter: writes a line for every sync and rename it
 * makes, with the files' names, to the file named by VAROMEL_SYNC_TRACE, so that a test sees
 * the order in which the result reaches the disk. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void trace(const char *what, const char *first, const char *second)
{
    const char *path = getenv("VAROMEL_SYNC_TRACE");
    if (!path)
        return;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char line[2 * PATH_MAX + 64];
    const int length = snprintf(line, sizeof line, "%s %s%s%s\n", what, first, second ? " " : "",
                                second ? second : "");
    if (length > 0 && write(fd, line, (size_t)length) < 0) {
        /* Nothing to be done: the test sees the line missing. */
    }
    close(fd);
}

static void traceDescriptor(const char *what, int fd)
{
    char link[64];
    char target[PATH_MAX] = "?";
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length > 0)
        target[length] = '\0';
    trace(what, target, NULL);
}

int fdatasync(int fd)
{
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    traceDescriptor("fdatasync", fd);
    return real(fd);
}

int fsync(int fd)
{
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    traceDescriptor("fsync", fd);
    return real(fd);
}

int rename(const char *from, const char *to)
{
    int (*real)(const char *, const char *)
        = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
    const int result = real(from, to);
    if (result == 0)
        trace("rename", from, to);
    return result;
}
