/* Times, in one run and alternating, how long programs take from their start to the mapping
 * of their first top-level window. Run it on an X server with no window manager, so that the
 * programs' windows are children of the root window.
 * Usage: window_startup RUNS PROGRAM [PROGRAM...]   prints the median for each program. */
#include <X11/Xlib.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

static int compare(const void *a, const void *b)
{
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

/* Milliseconds from the start of the program to its first mapped top-level window. */
static double measure(Display *display, const char *program)
{
    const double start = now();
    const pid_t child = fork();
    if (child == 0) {
        execl(program, program, (char *)NULL);
        _exit(127);
    }
    double shown = -1;
    while (shown < 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && !event.xmap.override_redirect)
            shown = now() - start;
    }
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
    XSync(display, True);
    return shown;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: window_startup RUNS PROGRAM [PROGRAM...]\n");
        return 2;
    }
    const int runs = atoi(argv[1]);
    const int programs = argc - 2;
    Display *display = XOpenDisplay(NULL);
    if (!display || runs < 1) {
        fprintf(stderr, "window_startup: no display\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    double *times = calloc((size_t)(runs * programs), sizeof *times);
    for (int run = 0; run < runs; ++run)
        for (int p = 0; p < programs; ++p)
            times[p * runs + run] = measure(display, argv[p + 2]);
    for (int p = 0; p < programs; ++p) {
        qsort(times + p * runs, (size_t)runs, sizeof *times, compare);
        printf("%-40s median %.1f ms (min %.1f, max %.1f) over %d runs\n", argv[p + 2],
               times[p * runs + runs / 2], times[p * runs], times[p * runs + runs - 1], runs);
    }
    free(times);
    XCloseDisplay(display);
    return 0;
}
