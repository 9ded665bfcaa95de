/* Loaded before the C library into the converter: writes a line for every sync, rename, setting
 * of a file's times and change of owner it makes (and, with VAROMEL_TRACE_WRITES, every write),
 * with the files' names, to the file named by VAROMEL_SYNC_TRACE, so that a test sees the order
 * in which the result reaches the disk. Where asked, it also stages what a co-user or the system
 * could do at an exact moment:
 *   VAROMEL_SWAP_BEFORE_RENAME=PATH  renames PATH over what is about to be renamed into place;
 *   VAROMEL_SWAP_AT_REWIND=PATH      renames PATH over Convert.txt when a file is rewound to be
 *                                    read again;
 *   VAROMEL_RAISE_AT_SYNC=N          raises signal N as a file is synced;
 *   VAROMEL_OTHER_DEVICE=NAME        reports a name ending in NAME as lying on another device,
 *                                    with the same inode number;
 *   VAROMEL_FAIL_STDOUT_WRITE=N      fails the Nth write to standard output (through any
 *                                    descriptor of it) with EIO, once, and traces "failed";
 *   VAROMEL_SWAP_AT_DEVICE_OPEN=PATH renames PATH over a device or FIFO that is about to be
 *                                    opened for writing, once;
 *   VAROMEL_SWAP_AT_FOLDER_OPEN=FOLDER:LINK  exchanges the folder FOLDER with LINK as FOLDER is
 *                                    opened to make a new version in it (once);
 *   VAROMEL_DELAY_RENAME_MS=N        waits N milliseconds before a new version is renamed or
 *                                    exchanged into place;
 *   VAROMEL_DIRECTORY_AT_EXCHANGE=1  turns what the new version is about to be exchanged with into
 *                                    a directory, once;
 *   VAROMEL_AT_EXCHANGE=WHAT,AFTER   once, at the exchange of a new version into place: puts WHAT
 *                                    under the target's name just before it (a "directory" of
 *                                    mode 0777, or a "file" of user 65534's, as root can), and
 *                                    after it leaves the new version there ("keep"), removes it
 *                                    ("unlink"), or removes it and makes a "directory" there;
 *   VAROMEL_FOLDER_OPEN_ERROR=E      fails with error E every opening of a folder as "." to be
 *                                    read (as a folder is opened to be synced);
 *   VAROMEL_MOVE_PRIVATE_FOLDER=PATH[,taken]  once, before a new version is put in place, renames
 *                                    the private folder it is in to PATH; with ",taken", makes a
 *                                    folder holding a file "theirs" under its former name;
 *   VAROMEL_FLOCK_ERROR=N            fails every flock with error N, as a file system without
 *                                    locks does (ENOLCK);
 *   VAROMEL_XATTR_ERROR=N            fails the reading of an access list (fgetxattr) with error
 *                                    N: every time, or for EINTR the first time only;
 *   VAROMEL_FSTAT_ERROR_OF=NAME      fails the fstat of a descriptor whose path ends in NAME
 *                                    with EIO;
 *   VAROMEL_NO_EXCHANGE=1            fails renameat2 with EINVAL, as a file system that cannot
 *                                    exchange names does;
 *   VAROMEL_NO_TMPFILE=1             fails every openat with O_TMPFILE with EOPNOTSUPP, as a file
 *                                    system that cannot make unnamed files does;
 *   VAROMEL_NO_DESCRIPTOR_LINK=1     fails every linkat by a descriptor alone (AT_EMPTY_PATH)
 *                                    with ENOENT, as a system that lets only root name a file so
 *                                    does, and traces "descriptor link refused";
 *   VAROMEL_SWAP_AFTER_RENAME=PATH   renames PATH over a new version just renamed into place;
 *   VAROMEL_SLOW_READ_OF=NAME        waits VAROMEL_SLOW_READ_MS milliseconds (default 60000)
 *                                    before each read of a descriptor whose path ends in NAME,
 *                                    as a read from a stalled file system would, and traces
 *                                    "slow read";
 *   VAROMEL_FAIL_CALL=N              fails the Nth call the program makes of the C library's file
 *                                    calls below (writes to standard error left out), once, with
 *   VAROMEL_FAIL_ERRNO=E             error E, and traces "injected NAME"; with
 *   VAROMEL_FAIL_ONLY=NAME           only the calls of that name count. At its end the program
 *                                    traces "calls N", how many there were. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

/* Set while the library makes calls of its own, which are neither counted nor failed; the
 * thread's own, as the program syncs files from several threads at once. */
static _Thread_local int busy = 0;

static void trace(const char *what, const char *first, const char *second)
{
    const char *path = getenv("VAROMEL_SYNC_TRACE");
    if (!path)
        return;
    busy++;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        busy--;
        return;
    }
    char line[2 * PATH_MAX + 64];
    const int length = snprintf(line, sizeof line, "%s %s%s%s\n", what, first, second ? " " : "",
                                second ? second : "");
    if (length > 0 && write(fd, line, (size_t)length) < 0) {
        /* Nothing to be done: the test sees the line missing. */
    }
    close(fd);
    busy--;
}

static long calls = 0;

/* Whether this call of the program's is the one to fail; errno is then set. */
static int injected(const char *name)
{
    if (busy)
        return 0;
    const char *only = getenv("VAROMEL_FAIL_ONLY");
    if (only && strcmp(only, name) != 0)
        return 0;
    /* Counted across the threads, each call once. */
    const long call = __atomic_add_fetch(&calls, 1, __ATOMIC_SEQ_CST);
    const char *nth = getenv("VAROMEL_FAIL_CALL");
    if (!nth || call != atol(nth))
        return 0;
    const char *error = getenv("VAROMEL_FAIL_ERRNO");
    trace("injected", name, NULL);
    errno = error ? atoi(error) : EIO;
    return 1;
}

__attribute__((destructor)) static void traceCalls(void)
{
    if (!getenv("VAROMEL_FAIL_ERRNO"))
        return;
    char count[32];
    snprintf(count, sizeof count, "%ld", calls);
    trace("calls", count, NULL);
}

#define REAL(type, name) ((type)dlsym(RTLD_NEXT, name))

/* The path that an open descriptor stands for, as /proc tells it, or "?". */
static void descriptorPath(int fd, char *target, size_t size)
{
    busy++;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, size - 1);
    target[length > 0 ? length : 0] = '\0';
    if (length <= 0)
        snprintf(target, size, "?");
    busy--;
}

static void traceDescriptor(const char *what, int fd)
{
    char target[PATH_MAX];
    descriptorPath(fd, target, sizeof target);
    trace(what, target, NULL);
}

int fdatasync(int fd)
{
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    if (injected("fdatasync"))
        return -1;
    traceDescriptor("fdatasync", fd);
    const char *raise = getenv("VAROMEL_RAISE_AT_SYNC");
    if (raise)
        kill(getpid(), atoi(raise));
    return real(fd);
}

int fsync(int fd)
{
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    if (injected("fsync"))
        return -1;
    traceDescriptor("fsync", fd);
    return real(fd);
}

int open(const char *path, int flags, ...)
{
    int (*real)(const char *, int, ...) = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (injected("open"))
        return -1;
    /* A co-writer of the output's folder exchanging a folder for a link of theirs just as its
       name is opened to make a new version there (VAROMEL_SWAP_AT_FOLDER_OPEN=FOLDER:LINK). */
    static int exchanged = 0;
    const char *exchange = getenv("VAROMEL_SWAP_AT_FOLDER_OPEN");
    const char *link = exchange ? strchr(exchange, ':') : NULL;
    if (link && !exchanged && !busy && (flags & O_PATH) != 0
        && strncmp(path, exchange, (size_t)(link - exchange)) == 0
        && path[link - exchange] == '\0') {
        exchanged = 1;
        if (syscall(SYS_renameat2, AT_FDCWD, path, AT_FDCWD, link + 1, RENAME_EXCHANGE) != 0)
            trace("exchange failed", path, link + 1);
    }
    static int swapped = 0;
    const char *swap = getenv("VAROMEL_SWAP_AT_DEVICE_OPEN");
    struct stat info;
    if (swap && !swapped && (flags & O_ACCMODE) == O_WRONLY && !busy && stat(path, &info) == 0
        && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
        swapped = 1;
        if (rename(swap, path) != 0)
            trace("swap failed", swap, path);
    }
    return real(path, flags, mode);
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

/* A path for a name in the folder dirfd. */
static void pathAt(int dirfd, const char *name, char *path, size_t size)
{
    if (name[0] == '/' || dirfd == AT_FDCWD) {
        snprintf(path, size, "%s", name);
        return;
    }
    char folder[PATH_MAX];
    descriptorPath(dirfd, folder, sizeof folder);
    snprintf(path, size, "%s/%s", folder, name);
}

/* Before a rename into place: the swap asked for, once. */
static void swapBeforeRename(const char *fromPath)
{
    const char *swap = getenv("VAROMEL_SWAP_BEFORE_RENAME");
    static int done = 0;
    if (swap && !done && strstr(fromPath, "/.") != NULL) {
        done = 1;
        int (*realRename)(const char *, const char *)
            = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
        realRename(swap, fromPath);
    }
}

/* Before a new version is put in place: the wait asked for. */
static void delayRename(const char *fromPath)
{
    const char *delay = getenv("VAROMEL_DELAY_RENAME_MS");
    if (delay && strstr(fromPath, "/.") != NULL) {
        const long ms = atol(delay);
        const struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
        nanosleep(&pause, NULL);
    }
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    int (*real)(int, const char *, int, const char *)
        = (int (*)(int, const char *, int, const char *))dlsym(RTLD_NEXT, "renameat");
    char fromPath[PATH_MAX];
    char toPath[PATH_MAX];
    pathAt(fromDir, from, fromPath, sizeof fromPath);
    pathAt(toDir, to, toPath, sizeof toPath);
    if (injected("renameat"))
        return -1;
    swapBeforeRename(fromPath);
    delayRename(fromPath);
    const int result = real(fromDir, from, toDir, to);
    if (result == 0)
        trace("rename", fromPath, toPath);
    const char *swap = getenv("VAROMEL_SWAP_AFTER_RENAME");
    if (result == 0 && swap && strstr(fromPath, "/.") != NULL) {
        int (*realRename)(const char *, const char *)
            = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
        realRename(swap, toPath);
    }
    return result;
}

/* What a co-user puts under the target's name just before the exchange: the old version goes,
 * and a directory anyone may write, or a file of another user's, takes its name. */
static void strangerAt(const char *path, const char *stage)
{
    busy++;
    int made = unlink(path) == 0;
    const mode_t mask = umask(0);
    if (made && strncmp(stage, "directory", 9) == 0) {
        made = mkdir(path, 0777) == 0;
    } else if (made) {
        const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        made = fd >= 0 && write(fd, "theirs\n", 7) == 7 && fchown(fd, 65534, 65534) == 0;
        if (fd >= 0)
            close(fd);
    }
    umask(mask);
    if (!made)
        trace("staging failed", path, NULL);
    busy--;
}

/* Before a new version is put in place from its private folder: that folder moved, once. */
static void movePrivateFolder(const char *fromPath)
{
    const char *stage = getenv("VAROMEL_MOVE_PRIVATE_FOLDER");
    static int moved = 0;
    if (!stage || moved || strstr(fromPath, "/.") == NULL)
        return;
    moved = 1;
    busy++;
    char folder[PATH_MAX];
    char to[PATH_MAX];
    snprintf(folder, sizeof folder, "%s", fromPath);
    char *slash = strrchr(folder, '/');
    if (slash)
        *slash = '\0';
    snprintf(to, sizeof to, "%s", stage);
    char *taken = strchr(to, ',');
    if (taken)
        *taken = '\0';
    int (*realRename)(const char *, const char *)
        = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
    int done = realRename(folder, to) == 0;
    if (done && taken) {
        char theirs[PATH_MAX + 8];
        snprintf(theirs, sizeof theirs, "%s/theirs", folder);
        const int fd = mkdir(folder, 0755) == 0
            ? open(theirs, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)
            : -1;
        done = fd >= 0;
        if (fd >= 0)
            close(fd);
    }
    if (!done)
        trace("staging failed", folder, to);
    busy--;
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags)
{
    int (*real)(int, const char *, int, const char *, unsigned)
        = (int (*)(int, const char *, int, const char *, unsigned))dlsym(RTLD_NEXT, "renameat2");
    char fromPath[PATH_MAX];
    char toPath[PATH_MAX];
    pathAt(fromDir, from, fromPath, sizeof fromPath);
    pathAt(toDir, to, toPath, sizeof toPath);
    if (injected("renameat2"))
        return -1;
    if (getenv("VAROMEL_NO_EXCHANGE") && flags != 0) {
        errno = EINVAL;
        return -1;
    }
    swapBeforeRename(fromPath);
    delayRename(fromPath);
    static int turned = 0;
    if (getenv("VAROMEL_DIRECTORY_AT_EXCHANGE") && !turned && (flags & RENAME_EXCHANGE) != 0
        && strstr(fromPath, "/.") != NULL) {
        turned = 1;
        if (unlink(toPath) != 0 || mkdir(toPath, 0755) != 0)
            trace("turning failed", toPath, NULL);
    }
    movePrivateFolder(fromPath);
    const char *stage = getenv("VAROMEL_AT_EXCHANGE");
    static int staged = 0;
    const int staging
        = stage && !staged && (flags & RENAME_EXCHANGE) != 0 && strstr(fromPath, "/.") != NULL;
    if (staging) {
        staged = 1;
        strangerAt(toPath, stage);
    }
    const int result = real(fromDir, from, toDir, to, flags);
    if (result == 0)
        trace(flags & RENAME_EXCHANGE ? "exchange" : "rename", fromPath, toPath);
    const char *after = staging ? strchr(stage, ',') : NULL;
    if (result == 0 && after && strcmp(after, ",keep") != 0) {
        busy++;
        if (unlink(toPath) != 0 || (strcmp(after, ",directory") == 0 && mkdir(toPath, 0777) != 0))
            trace("staging failed", toPath, NULL);
        busy--;
    }
    return result;
}

off_t lseek(int fd, off_t offset, int whence)
{
    off_t (*real)(int, off_t, int) = (off_t(*)(int, off_t, int))dlsym(RTLD_NEXT, "lseek");
    if (injected("lseek"))
        return -1;
    const char *swap = getenv("VAROMEL_SWAP_AT_REWIND");
    static int done = 0;
    if (swap && !done && offset == 0 && whence == SEEK_SET) {
        done = 1;
        rename(swap, "Convert.txt");
    }
    return real(fd, offset, whence);
}

static int endsWith(const char *path, const char *name)
{
    const size_t pathLength = strlen(path);
    const size_t nameLength = strlen(name);
    return pathLength >= nameLength && strcmp(path + pathLength - nameLength, name) == 0;
}

int fstatat(int dirfd, const char *path, struct stat *info, int flags)
{
    int (*real)(int, const char *, struct stat *, int)
        = (int (*)(int, const char *, struct stat *, int))dlsym(RTLD_NEXT, "fstatat");
    if (injected("fstatat"))
        return -1;
    const int result = real(dirfd, path, info, flags);
    const char *other = getenv("VAROMEL_OTHER_DEVICE");
    if (result == 0 && other && endsWith(path, other))
        info->st_dev ^= 1;
    return result;
}

/* Every change of owner, with the owner given, and every write to a file, so that a test sees
 * whom a file is given to and whether anything is written after. */
int fchown(int fd, uid_t owner, gid_t group)
{
    int (*real)(int, uid_t, gid_t) = (int (*)(int, uid_t, gid_t))dlsym(RTLD_NEXT, "fchown");
    if (injected("fchown"))
        return -1;
    char ids[64];
    snprintf(ids, sizeof ids, "fchown %u:%u", (unsigned)owner, (unsigned)group);
    traceDescriptor(ids, fd);
    return real(fd, owner, group);
}

/* Every setting of a file's times, so that a test sees it come after the file's last write and
 * before its sync and its rename. */
int futimens(int fd, const struct timespec times[2])
{
    int (*real)(int, const struct timespec *)
        = (int (*)(int, const struct timespec *))dlsym(RTLD_NEXT, "futimens");
    if (injected("futimens"))
        return -1;
    traceDescriptor("futimens", fd);
    return real(fd, times);
}

ssize_t write(int fd, const void *data, size_t size)
{
    ssize_t (*real)(int, const void *, size_t)
        = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    if (fd != STDERR_FILENO && injected("write"))
        return -1;
    busy++;
    if (getenv("VAROMEL_TRACE_WRITES") && fd > 2) {
        /* Not through trace, which writes itself. */
        char target[PATH_MAX];
        descriptorPath(fd, target, sizeof target);
        const char *path = getenv("VAROMEL_SYNC_TRACE");
        const int out = path ? open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : -1;
        if (out >= 0 && strcmp(target, path) != 0) {
            char line[PATH_MAX + 16];
            const int n = snprintf(line, sizeof line, "write %s\n", target);
            if (n > 0 && real(out, line, (size_t)n) < 0) {
                /* The test sees the line missing. */
            }
        }
        if (out >= 0)
            close(out);
    }
    const char *fail = getenv("VAROMEL_FAIL_STDOUT_WRITE");
    struct stat target;
    struct stat out;
    if (fail && fstat(fd, &target) == 0 && fstat(STDOUT_FILENO, &out) == 0
        && target.st_dev == out.st_dev && target.st_ino == out.st_ino) {
        static long writes = 0;
        if (++writes == atol(fail)) {
            trace("failed", "stdout", NULL);
            busy--;
            errno = EIO;
            return -1;
        }
    }
    busy--;
    return real(fd, data, size);
}

int flock(int fd, int operation)
{
    int (*real)(int, int) = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
    if (injected("flock"))
        return -1;
    const char *error = getenv("VAROMEL_FLOCK_ERROR");
    if (error && (operation & LOCK_UN) == 0) {
        errno = atoi(error);
        return -1;
    }
    return real(fd, operation);
}

ssize_t fgetxattr(int fd, const char *name, void *value, size_t size)
{
    ssize_t (*real)(int, const char *, void *, size_t)
        = (ssize_t(*)(int, const char *, void *, size_t))dlsym(RTLD_NEXT, "fgetxattr");
    if (injected("fgetxattr"))
        return -1;
    const char *error = getenv("VAROMEL_XATTR_ERROR");
    static int failed = 0;
    if (error && !(atoi(error) == EINTR && failed)) {
        failed = 1;
        errno = atoi(error);
        return -1;
    }
    return real(fd, name, value, size);
}

int fstat(int fd, struct stat *info)
{
    int (*real)(int, struct stat *) = (int (*)(int, struct stat *))dlsym(RTLD_NEXT, "fstat");
    if (injected("fstat"))
        return -1;
    const char *name = getenv("VAROMEL_FSTAT_ERROR_OF");
    if (name) {
        char target[PATH_MAX];
        descriptorPath(fd, target, sizeof target);
        if (endsWith(target, name)) {
            errno = EIO;
            return -1;
        }
    }
    return real(fd, info);
}

/* The other file calls the program makes, each only counted and failed where asked. */
#define PASS_THROUGH(result, name, failed, parameters, arguments)                                  \
    result name parameters                                                                         \
    {                                                                                              \
        result(*real) parameters = REAL(result(*) parameters, #name);                              \
        if (injected(#name))                                                                       \
            return failed;                                                                         \
        return real arguments;                                                                     \
    }

int openat(int dir, const char *path, int flags, ...)
{
    int (*real)(int, const char *, int, ...) = REAL(int (*)(int, const char *, int, ...), "openat");
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (injected("openat"))
        return -1;
    if (getenv("VAROMEL_NO_TMPFILE") && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const char *folderError = getenv("VAROMEL_FOLDER_OPEN_ERROR");
    if (folderError && !busy && strcmp(path, ".") == 0 && (flags & O_TMPFILE) != O_TMPFILE
        && (flags & O_DIRECTORY) != 0 && (flags & O_ACCMODE) == O_RDONLY) {
        errno = atoi(folderError);
        return -1;
    }
    return real(dir, path, flags, mode);
}
PASS_THROUGH(int, close, -1, (int fd), (fd))
PASS_THROUGH(int, stat, -1, (const char *path, struct stat *info), (path, info))
PASS_THROUGH(int, lstat, -1, (const char *path, struct stat *info), (path, info))
PASS_THROUGH(int, unlink, -1, (const char *path), (path))
PASS_THROUGH(int, unlinkat, -1, (int dir, const char *path, int flags), (dir, path, flags))
PASS_THROUGH(int, mkdirat, -1, (int dir, const char *path, mode_t mode), (dir, path, mode))
PASS_THROUGH(int, access, -1, (const char *path, int mode), (path, mode))
PASS_THROUGH(int, faccessat, -1, (int dir, const char *path, int mode, int flags),
             (dir, path, mode, flags))
PASS_THROUGH(ssize_t, readlink, -1, (const char *path, char *target, size_t size),
             (path, target, size))
int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    int (*real)(int, const char *, int, const char *, int)
        = REAL(int (*)(int, const char *, int, const char *, int), "linkat");
    if (injected("linkat"))
        return -1;
    if (getenv("VAROMEL_NO_DESCRIPTOR_LINK") && (flags & AT_EMPTY_PATH) != 0) {
        trace("descriptor link refused", to, NULL);
        errno = ENOENT;
        return -1;
    }
    return real(fromDir, from, toDir, to, flags);
}
PASS_THROUGH(int, fchmod, -1, (int fd, mode_t mode), (fd, mode))
PASS_THROUGH(int, fchmodat, -1, (int dir, const char *path, mode_t mode, int flags),
             (dir, path, mode, flags))
PASS_THROUGH(int, dup, -1, (int fd), (fd))
PASS_THROUGH(int, dup3, -1, (int fd, int to, int flags), (fd, to, flags))
PASS_THROUGH(int, fremovexattr, -1, (int fd, const char *name), (fd, name))
PASS_THROUGH(ssize_t, lgetxattr, -1, (const char *path, const char *name, void *value, size_t size),
             (path, name, value, size))
PASS_THROUGH(ssize_t, getrandom, -1, (void *data, size_t size, unsigned flags), (data, size, flags))
PASS_THROUGH(char *, realpath, NULL, (const char *path, char *resolved), (path, resolved))
PASS_THROUGH(char *, getcwd, NULL, (char *buffer, size_t size), (buffer, size))
PASS_THROUGH(DIR *, fdopendir, NULL, (int fd), (fd))
PASS_THROUGH(int, syncfs, -1, (int fd), (fd))
PASS_THROUGH(FILE *, fopen, NULL, (const char *path, const char *mode), (path, mode))

ssize_t read(int fd, void *data, size_t size)
{
    ssize_t (*real)(int, void *, size_t) = REAL(ssize_t(*)(int, void *, size_t), "read");
    if (injected("read"))
        return -1;
    const char *name = getenv("VAROMEL_SLOW_READ_OF");
    if (name && !busy) {
        char target[PATH_MAX];
        descriptorPath(fd, target, sizeof target);
        if (endsWith(target, name)) {
            trace("slow read", target, NULL);
            const char *wait = getenv("VAROMEL_SLOW_READ_MS");
            const long ms = wait ? atol(wait) : 60000;
            struct timespec left = {ms / 1000, (ms % 1000) * 1000000};
            while (nanosleep(&left, &left) != 0 && errno == EINTR) { }
        }
    }
    return real(fd, data, size);
}
