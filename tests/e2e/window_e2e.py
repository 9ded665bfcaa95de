#!/usr/bin/python3
"""The real window program under Xvfb with openbox, driven by real input events (XTEST, through
xdotool), read through the accessibility tree as a screen reader reads it, with screenshots.

Usage: window_e2e.py VAROMEL SCREENSHOT_DIR BUILD_DIR
BUILD_DIR is installed into a temporary prefix, to open a file with the desktop entry as a file
manager does. Every process the test starts is stopped at its end; one left running is a failure.
It signals only processes of its own that still run: a process group while its leader is not
reaped, any other process through a pidfd taken while it was known to be one of this run's.
Exit status 0 when every scenario passes, 1 on a failure, 77 when a tool is missing.
"""
import contextlib
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

import signal

PROGRAM = os.path.abspath(sys.argv[1])
SHOTS = os.path.abspath(sys.argv[2])
BUILD = os.path.abspath(sys.argv[3])
TOOLS = ["Xvfb", "openbox", "xdotool", "import", "dbus-daemon", "xprop", "gio", "cmake"]
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
EXPECTED_CODES = "X\n010\n011\n101\n110\n100\n"
# The longest that the test waits for any one thing, in seconds: each wait ends as soon as what it
# waits for is there, and this leaves room for a busy machine of two cores, under the sanitizers
# too.
PATIENCE = 60

missing = [tool for tool in TOOLS if not shutil.which(tool)]
if missing or not os.path.exists(BUS_LAUNCHER):
    print("SKIP: missing " + " ".join(missing or [BUS_LAUNCHER]))
    sys.exit(77)

# The programs started here, as subprocess.Popen, each the leader of a process group of its own.
background = []
# The window programs of the scenario that runs, to be killed when it fails.
programs = []
env = dict(os.environ)
# Every process started here, and every one that those start, inherits this mark, by which the
# end of the test finds any that is still running.
TAG = "VAROMEL_E2E_RUN=%d" % os.getpid()
env[TAG.split("=")[0]] = TAG.split("=")[1]


def start(command, on=None, **options):
    """Starts a program in the environment on (the test's own by default), in a process group of
    its own, so that what it starts is stopped with it."""
    for stream in ("stdin", "stdout", "stderr"):
        options.setdefault(stream, subprocess.DEVNULL)
    process = subprocess.Popen(command, env=env if on is None else on, start_new_session=True,
                               **options)
    background.append(process)
    return process


def signal_group(process, number):
    """Signals the process group of a program started here, only while its leader is not reaped:
    until then the group's number is its own, afterwards it may come round to another's."""
    if process.poll() is None:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, number)


def stop(process, number=signal.SIGTERM):
    """Ends a program started here with the signal, with what it started in its group, and reaps
    it; one that the signal does not end is killed."""
    signal_group(process, number)
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        signal_group(process, signal.SIGKILL)
        process.wait(timeout=10)


def marked_pidfd(pid):
    """A pidfd of the process pid if it carries this run's mark, or None. The pidfd is taken
    before the mark is read, and the process is found still there after: so the mark read is
    that process's, and the pidfd reaches it alone, whatever process the number stands for
    later."""
    try:
        pidfd = os.pidfd_open(pid)
    except OSError:
        return None
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            marked = TAG.encode() in f.read().split(b"\0")
        signal.pidfd_send_signal(pidfd, 0)
    except OSError:
        marked = False
    if not marked:
        os.close(pidfd)
        return None
    return pidfd


def marked_processes():
    """The processes other than this one that carry this run's mark, as (pid, pidfd)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != os.getpid():
            pidfd = marked_pidfd(int(entry))
            if pidfd is not None:
                found.append((int(entry), pidfd))
    return found


def stop_everything():
    """Stops every program started here, the bus among them, with what they started; returns
    the processes of this run's still running afterwards, which are killed."""
    running = [process for process in reversed(background) if process.poll() is None]
    for process in running:
        signal_group(process, signal.SIGTERM)
    for process in running:
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            stop(process, signal.SIGKILL)
    deadline = time.monotonic() + 5
    left = marked_processes()
    while left and time.monotonic() < deadline:
        for _, pidfd in left:
            os.close(pidfd)
        time.sleep(0.1)
        left = marked_processes()
    for _, pidfd in left:
        with contextlib.suppress(ProcessLookupError):
            signal.pidfd_send_signal(pidfd, signal.SIGKILL)
        os.close(pidfd)
    return [pid for pid, _ in left]


def given_up(what, process):
    return AssertionError("gave up waiting for %s: %s ended with status %d"
                          % (what, os.path.basename(str(process.args[0])), process.returncode))


def read_line(pipe, what, writer):
    """The first line that the program writer writes to the pipe (a descriptor), waited for;
    fails, saying what it waited for, when the writer ends first or the time runs out."""
    with os.fdopen(pipe) as lines:
        if not select.select([lines], [], [], PATIENCE)[0]:
            raise AssertionError("timed out waiting for %s (%g s)" % (what, PATIENCE))
        line = lines.readline().strip()
    if not line:
        writer.wait(timeout=PATIENCE)
        raise given_up(what, writer)
    return line


def wait_for(what, check, timeout=PATIENCE, alive=None):
    """Polls check() until it gives something true, and gives that; fails, saying what it waited
    for, after timeout seconds, or as soon as the program alive, which was to bring it, ends."""
    deadline = time.monotonic() + timeout
    while True:
        result = check()
        if result:
            return result
        if alive is not None and alive.poll() is not None:
            raise given_up(what, alive)
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for %s (%g s)" % (what, timeout))
        time.sleep(0.05)


def x(*arguments, timeout=PATIENCE):
    return subprocess.run(["xdotool", *arguments], env=env, capture_output=True, text=True,
                          timeout=timeout).stdout.split()


def shot(name):
    subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name + ".png")], env=env,
                   check=True, timeout=PATIENCE)


def new_display(window_manager, on, size="1024x768"):
    """Starts a display with the window manager, for the environment on."""
    read_end, write_end = os.pipe()
    server = start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size + "x24",
                    "-nolisten", "tcp"], pass_fds=[write_end])
    os.close(write_end)
    on["DISPLAY"] = ":" + read_line(read_end, "the display", server)
    manager = start([window_manager], on)
    # Up once it names its window on the root window, as window managers do.
    wait_for("the window manager " + window_manager, lambda: subprocess.run(
        ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=on, capture_output=True, text=True,
        timeout=PATIENCE).stdout.find("window id") >= 0, alive=manager)


@contextlib.contextmanager
def another_display(size, scale=None):
    """A display of its own with openbox, of the size and at the scale, for what runs in it."""
    saved = env["DISPLAY"]
    new_display("openbox", env, size)
    if scale:
        env["QT_SCALE_FACTOR"] = scale
    try:
        yield
    finally:
        env["DISPLAY"] = saved
        env.pop("QT_SCALE_FACTOR", None)


def on_screen(rect, width, height):
    """Whether the rectangle (left, top, width, height) lies on a screen of the size."""
    left, top, w, h = rect
    return left >= 0 and top >= 0 and left + w <= width and top + h <= height


def start_display():
    env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="varomel-e2e-runtime-")
    new_display("openbox", env)
    # A session bus of the test's own, a child of it like every other program here, so that it
    # is stopped while it is still the bus.
    read_end, write_end = os.pipe()
    bus = start(["dbus-daemon", "--session", "--nofork", "--address=unix:dir="
                 + env["XDG_RUNTIME_DIR"], "--print-address=%d" % write_end], pass_fds=[write_end])
    os.close(write_end)
    env["DBUS_SESSION_BUS_ADDRESS"] = read_line(read_end, "the session bus", bus)
    start([BUS_LAUNCHER, "--launch-immediately"])
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    env.pop("QT_QPA_PLATFORM", None)
    os.environ.update(env)


# -- The accessibility tree -------------------------------------------------------------------

def a11y_app():
    import pyatspi
    for app in pyatspi.Registry.getDesktop(0):
        # A program that has just ended can still be listed, and no longer answers.
        try:
            if app is not None and app.name == "varomel":
                return app
        except Exception:
            continue
    return None


def find_all(node, role=None, name=None):
    found = []
    if node is None:
        return found
    if (role is None or node.getRoleName() == role) and (name is None or node.name == name):
        found.append(node)
    for child in node:
        found.extend(find_all(child, role, name))
    return found


def extents(node):
    """Where the node lies on the screen, in the screen's pixels (the toolkit tells them in its
    own, which a scale factor makes larger)."""
    import pyatspi
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    scale = float(env.get("QT_SCALE_FACTOR", "1"))
    return tuple(int(round(v * scale)) for v in (e.x, e.y, e.width, e.height))


def focused(node):
    import pyatspi
    return pyatspi.STATE_FOCUSED in node.getState().getStates()


def showing(node):
    import pyatspi
    return pyatspi.STATE_SHOWING in node.getState().getStates()


def dialogs():
    return [d for d in find_all(a11y_app(), "dialog") + find_all(a11y_app(), "alert")
            if showing(d)]


def click(node):
    left, top, width, height = extents(node)
    x("mousemove", str(left + width // 2), str(top + height // 2), "click", "1")


# -- The program ------------------------------------------------------------------------------

class Varomel:
    def __init__(self, workdir, command=None, launched=False, **options):
        """The window program started in workdir, by the command (the program alone by default);
        launched when the command is a launcher that starts the program and leaves."""
        self.workdir = workdir
        self.process = start(command or [PROGRAM], cwd=workdir, **options)
        self.pidfd = None
        programs.append(self)
        if launched:
            # Started through a launcher, the program is not the process started here: it is
            # found by its window, and held by a pidfd once it is known to be one of this run's.
            self.window, self.pid, self.pidfd = wait_for("the window", self.launched_window)
        else:
            # Its own window, not one of a program before it that the server has yet to close.
            self.pid = self.process.pid
            self.window = wait_for("the window", lambda: x(
                "search", "--all", "--onlyvisible", "--pid", str(self.pid), "--name",
                "^Varomel$"), alive=self.process)[0]
        self.frame = wait_for("the window in the accessibility tree",
                              lambda: next(iter(find_all(a11y_app(), "frame", "Varomel")), None),
                              alive=None if launched else self.process)

    @staticmethod
    def launched_window():
        """A window of the program's, with its process and a pidfd of it, or None."""
        for window in x("search", "--onlyvisible", "--name", "^Varomel$"):
            pid = x("getwindowpid", window)
            pidfd = marked_pidfd(int(pid[0])) if pid else None
            if pidfd is not None:
                return window, int(pid[0]), pidfd
        return None

    def button(self, name):
        return find_all(self.frame, "push button", name)[0]

    def choose(self, item):
        """Opens File with the mouse and chooses an item with the keyboard."""
        click(find_all(self.frame, "menu item", "File")[0])
        wait_for("the File menu", lambda: showing(find_all(self.frame, "popup menu")[0]))
        presses = {"Open File for converting": 1, "Exit": 2}[item]
        x("key", *["Down"] * presses, "Return")

    def wait_for_box(self):
        """The box or dialog that shows, once it has the keyboard focus, where the keys typed
        next go."""
        return wait_for("a box with the keyboard focus", lambda: next(
            (d for d in dialogs() if any(focused(node) for node in find_all(d))), None))

    def box_texts(self):
        """The texts of the next box, as a screen reader reads them."""
        return [label.name for label in find_all(self.wait_for_box(), "label")]

    def ended(self, timeout=PATIENCE):
        """The program's exit status once it has ended (0 for one started by a launcher)."""
        if self.pidfd is not None:
            if not select.select([self.pidfd], [], [], timeout)[0]:
                raise AssertionError("timed out waiting for the program to end (%g s)" % timeout)
            return 0
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("timed out waiting for the program to end (%g s)" % timeout)

    def kill(self):
        """Kills the program, if it still runs, whatever a failed scenario left it doing."""
        if self.pidfd is not None:
            with contextlib.suppress(ProcessLookupError):
                signal.pidfd_send_signal(self.pidfd, signal.SIGKILL)
        stop(self.process, signal.SIGKILL)

    def property(self, name):
        return subprocess.run(["xprop", "-id", self.window, name], env=env, capture_output=True,
                              text=True, timeout=PATIENCE).stdout


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def scenario_convert(base):
    inputs = os.path.join(base, "my files")
    work = os.path.join(base, "work")
    os.makedirs(inputs)
    os.makedirs(work)
    with open(os.path.join(inputs, "my input.txt"), "w") as f:
        f.write("0120\n21\n")
    # Long names, for the dialog to show whole.
    for name in ("placement of the digits for the second experiment.txt",
                 "measurements taken on the eighteenth of December.txt"):
        with open(os.path.join(inputs, name), "w") as f:
            f.write("1\n")
    app = Varomel(work)
    shot("01-start")

    # A window of one size offers no maximize button, also to a window manager that reads the
    # Motif hints, as openbox does.
    allowed = app.property("_NET_WM_ALLOWED_ACTIONS")
    check("_NET_WM_ACTION_CLOSE" in allowed and "MAXIMIZE" not in allowed,
          "the window manager offers no maximize: %r" % allowed)
    # flags, functions, decorations: maximize is 16 among the functions, 64 among the decorations
    motif = [int(v, 16) for v in app.property("_MOTIF_WM_HINTS").split("=")[1].split(",")]
    check(motif[0] & 3 == 3 and not motif[1] & 16 and not motif[2] & 64 and motif[2] & 8,
          "the Motif hints ask for a title but no maximize: %r" % motif)

    # What a screen reader reads at start.
    check(extents(app.button("CONVERT"))[2:] == (177, 41), "CONVERT's size")
    check(extents(app.button("EXIT"))[2:] == (89, 41), "EXIT's size")
    check(focused(app.button("EXIT")), "the focus starts on EXIT")
    labels = [label.name for label in find_all(app.frame, "label")]
    check(any(name.startswith("Copyright") for name in labels), "the copyright notice: %r" % labels)
    menu = [item.name for item in find_all(app.frame, "menu item")]
    check(menu == ["File", "Open File for converting", "Exit"], "the menu: %r" % menu)

    # Docks and task switchers tie the window to its entry by its class.
    wm_class = app.property("WM_CLASS").partition("=")[2].replace('"', "").split(",")
    with open(os.path.join(BUILD, "generated", "share", "org.varomel.Varomel.desktop")) as f:
        startup = [line.split("=", 1)[1].strip() for line in f if line.startswith("StartupWMClass=")]
    check(startup and wm_class[-1].strip() == startup[0],
          "WM_CLASS %r matches the entry's StartupWMClass %r" % (wm_class, startup))

    app.choose("Open File for converting")
    dialog = app.wait_for_box()
    # The only file type offered, as the list of types reads it.
    # The only file type offered, as the list of types reads it (the other list is of folders).
    offered = [item.name for box in find_all(dialog, "combo box")
               for item in find_all(box, "list item") if not item.name.startswith("/")]
    check(offered == ["Text file (*.txt)"], "the file types offered: %r" % offered)
    # Into the folder first, to see its list, then the file.
    x("type", "--delay", "10", inputs + "/")
    x("key", "Return")
    wait_for("the folder's list", lambda: find_all(dialog, None, "my input.txt"))
    time.sleep(0.3)
    shot("02-open-dialog")
    x("type", "--delay", "10", "my input.txt")
    x("key", "Return")
    wait_for("the dialog to close", lambda: not dialogs())
    shot("03-file-chosen")

    click(app.button("CONVERT"))
    texts = app.box_texts()
    shot("04-converted")
    check("  Converted text saved in Varomel.txt   " in texts, "the completion message: %r" % texts)
    x("key", "Return")
    check(app.ended() == 0, "the program ends after the completion message")
    # The result lands beside the chosen file, not where the program was started.
    with open(os.path.join(inputs, "Varomel.txt")) as f:
        check(f.read() == EXPECTED_CODES, "the result holds the example's six codes")
    check("Convert.txt" not in os.listdir(inputs), "no work file is left: %r"
          % os.listdir(inputs))
    check(os.listdir(work) == [], "nothing lands where the program started: %r"
          % os.listdir(work))


def scenario_no_maximize_under_icewm(base):
    """IceWM reads the Motif hints and the size hints, and draws only the buttons they allow."""
    if not shutil.which("icewm"):
        print("(icewm is not installed: the window is looked at under openbox only)")
        return
    other = dict(env)
    new_display("icewm", other)
    work = os.path.join(base, "icewm")
    os.makedirs(work)
    program = start([PROGRAM], other, cwd=work)
    window = wait_for("the window under icewm", lambda: subprocess.run(
        ["xdotool", "search", "--all", "--onlyvisible", "--pid", str(program.pid), "--name",
         "^Varomel$"], env=other, capture_output=True, text=True,
        timeout=PATIENCE).stdout.split(), alive=program)[0]
    allowed = wait_for("the allowed actions", lambda: subprocess.run(
        ["xprop", "-id", window, "_NET_WM_ALLOWED_ACTIONS"], env=other, capture_output=True,
        text=True, timeout=PATIENCE).stdout.partition("=")[2], alive=program)
    time.sleep(0.5)
    subprocess.run(["import", "-window", "root", os.path.join(SHOTS, "09-under-icewm.png")],
                   env=other, check=True, timeout=PATIENCE)
    check("_NET_WM_ACTION_CLOSE" in allowed and "MAXIMIZE" not in allowed,
          "icewm offers no maximize: %r" % allowed)
    stop(program, signal.SIGKILL)


def scenario_keyboard(base):
    """Return and keypad Enter press the focused button, as Space does."""
    work = os.path.join(base, "keyboard")
    os.makedirs(work)
    app = Varomel(work)
    wait_for("the focus on EXIT", lambda: focused(app.button("EXIT")))
    x("key", "Tab")
    wait_for("the focus on CONVERT", lambda: focused(app.button("CONVERT")))
    shot("07-focus-on-convert")
    x("key", "Return")
    texts = app.box_texts()
    check("Select File for converting" in texts, "Return pressed CONVERT: %r" % texts)
    x("key", "Return")
    wait_for("the box to close", lambda: not dialogs())
    check(app.process.poll() is None, "the window goes on")
    wait_for("the focus back on CONVERT", lambda: focused(app.button("CONVERT")))
    x("key", "Tab")
    wait_for("the focus on EXIT", lambda: focused(app.button("EXIT")))
    x("key", "KP_Enter")
    check(app.ended() == 0, "keypad Enter pressed EXIT")
    check(os.listdir(work) == [], "no file is created")


def scenario_missing_file(base):
    """A FILE that does not exist starts the window all the same, after a toolkit option."""
    work = os.path.join(base, "missing")
    os.makedirs(work)
    missing = os.path.join(work, "not there.txt")
    app = Varomel(work, [PROGRAM, "-style", "fusion", missing])
    click(app.button("CONVERT"))
    texts = app.box_texts()
    check('cannot open "%s": No such file or directory' % missing in texts,
          "CONVERT reports the missing file: %r" % texts)
    x("key", "Return")
    wait_for("the box to close", lambda: not dialogs())
    check(app.process.poll() is None, "the window goes on")
    click(app.button("EXIT"))
    check(app.ended() == 0, "EXIT ends it")
    check(os.listdir(work) == [], "nothing is created")


def scenario_open_with(base):
    """The installed desktop entry, launched with a file as a file manager launches it."""
    prefix = os.path.join(base, "prefix")
    subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                   capture_output=True, timeout=120)
    entry = os.path.join(prefix, "share", "applications", "org.varomel.Varomel.desktop")
    folder = os.path.join(base, "opened with")
    elsewhere = os.path.join(base, "launched from here")
    os.makedirs(folder)
    os.makedirs(elsewhere)
    chosen = os.path.join(folder, "the input.txt")
    with open(chosen, "w") as f:
        f.write("0120\n21\n")
    env["PATH"] = os.path.join(prefix, "bin") + os.pathsep + os.environ["PATH"]
    try:
        app = Varomel(elsewhere, ["gio", "launch", entry, chosen], launched=True)
    finally:
        env["PATH"] = os.environ["PATH"]
    check(os.path.realpath("/proc/%d/exe" % app.pid) == os.path.join(prefix, "bin", "varomel"),
          "the installed program runs")
    shot("08-opened-with")
    click(app.button("CONVERT"))
    texts = app.box_texts()
    check("  Converted text saved in Varomel.txt   " in texts, "converted at once: %r" % texts)
    x("key", "Return")
    app.ended()
    with open(os.path.join(folder, "Varomel.txt")) as f:
        check(f.read() == EXPECTED_CODES, "the result lands beside the file")
    check(os.listdir(elsewhere) == [], "nothing lands where it was launched from")


def scenario_exit(base):
    work = os.path.join(base, "exit")
    os.makedirs(work)
    app = Varomel(work)
    app.choose("Exit")
    box = app.wait_for_box()
    texts = [label.name for label in find_all(box, "label")]
    shot("05-exit-question")
    check("        Do you want to finish?" in texts, "the question: %r" % texts)
    buttons = [b.name for b in find_all(box, "push button")]
    check(sorted(buttons) == ["No", "Yes"], "Yes and No: %r" % buttons)
    click(find_all(box, "push button", "No")[0])
    wait_for("the question to close", lambda: not dialogs())
    check(app.process.poll() is None, "No keeps the window")
    shot("06-exit-answered-no")
    app.choose("Exit")
    app.wait_for_box()
    x("key", "Return")  # Yes is the default
    check(app.ended() == 0, "Yes ends the program")
    check(os.listdir(work) == [], "Exit creates no file")


def scenario_end_and_close(base):
    work = os.path.join(base, "end")
    os.makedirs(work)
    app = Varomel(work)
    wait_for("the focus on EXIT", lambda: focused(app.button("EXIT")))
    x("key", "space")
    check(app.ended() == 0, "EXIT (Space on the focused button) ends the program at once")

    app = Varomel(work)
    x("key", "Tab")
    wait_for("Tab to move the focus to CONVERT", lambda: focused(app.button("CONVERT")))
    x("key", "Tab")
    wait_for("Tab to move the focus back to EXIT", lambda: focused(app.button("EXIT")))
    x("key", "alt+F4")
    check(app.ended() == 0, "closing the window ends the program")
    check(os.listdir(work) == [], "no file is created")


def scenario_dialog_at_scale_two(base):
    """At twice the scale on a 1280 x 800 screen, the file dialog fits, its buttons on it."""
    work = os.path.join(base, "scaled")
    os.makedirs(work)
    with another_display("1280x800", scale="2"):
        app = Varomel(work)
        # Wherever the window stands, however the window manager places the dialog beside it.
        for place, (wx, wy) in enumerate([(0, 0), (400, 300), (560, 560), (10, 600)]):
            x("windowmove", app.window, str(wx), str(wy))
            time.sleep(0.3)
            app.choose("Open File for converting")
            dialog = app.wait_for_box()
            time.sleep(0.6)
            if place == 0:
                shot("10-dialog-at-scale-two")
            elif place == 2:
                shot("10-dialog-at-scale-two-window-low")
            left, top, width, height = extents(dialog)
            check(on_screen((left, top, width, height), 1280, 800),
                  "window at %r: the dialog %r lies on the screen"
                  % ((wx, wy), (left, top, width, height)))
            # With room to spare, so that no placement of the window manager's pushes it off.
            check(width <= 1280 - 48 and height <= 800 - 48,
                  "the dialog %r leaves a margin on the screen" % ((width, height),))
            buttons = {b.name: extents(b) for b in find_all(dialog, "push button") if showing(b)}
            for name in ("Open", "Cancel"):
                check(name in buttons, "the dialog has %s: %r" % (name, sorted(buttons)))
                check(on_screen(buttons[name], 1280, 800),
                      "window at %r: %s lies on the screen: %r" % ((wx, wy), name, buttons[name]))
            x("key", "Escape")
            wait_for("the dialog to close", lambda: not dialogs())
        click(app.button("EXIT"))
        check(app.ended() == 0, "EXIT ends it")


def scenario_dialog_with_long_names(base):
    """On a screen of 800 x 600, the file dialog of a folder of very long names stays on it."""
    work = os.path.join(base, "long names")
    os.makedirs(work)
    for k in range(3):
        with open(os.path.join(work, "%d %s.txt" % (k, "a very long name of a file " * 8)),
                  "w") as f:
            f.write("1\n")
    with another_display("800x600"):
        app = Varomel(work)
        app.choose("Open File for converting")
        dialog = app.wait_for_box()
        x("type", "--delay", "10", work + "/")
        x("key", "Return")
        wait_for("the folder's list", lambda: any(
            item.name.startswith("0 a very long") for item in find_all(dialog)))
        time.sleep(0.5)
        shot("15-dialog-long-names")
        check(on_screen(extents(dialog), 800, 600),
              "the dialog %r lies on the screen" % (extents(dialog),))
        # The first Escape closes the list of names that typing opened, the second the dialog.
        x("key", "Escape")
        time.sleep(0.3)
        x("key", "Escape")
        wait_for("the dialog to close", lambda: not dialogs())
        click(app.button("EXIT"))
        check(app.ended() == 0, "EXIT ends it")


def transient_for(window):
    """The window that WM_TRANSIENT_FOR names, as a number, or None."""
    out = subprocess.run(["xprop", "-id", str(window), "WM_TRANSIENT_FOR"], env=env,
                         capture_output=True, text=True, timeout=PATIENCE).stdout
    found = re.search(r"window id # (0x[0-9a-f]+)", out)
    return int(found.group(1), 16) if found else None


def drag(source, target):
    """Drags with the mouse from the middle of one X window to the middle of another."""
    def middle(window):
        values = dict(item.split("=") for item in x("getwindowgeometry", "--shell", str(window)))
        return (int(values["X"]) + int(values["WIDTH"]) // 2,
                int(values["Y"]) + int(values["HEIGHT"]) // 2)
    (sx, sy), (tx, ty) = middle(source), middle(target)
    x("mousemove", str(sx), str(sy))
    x("mousedown", "1")
    for step in range(1, 11):
        x("mousemove", str(sx + (tx - sx) * step // 10), str(sy + (ty - sy) * step // 10))
        time.sleep(0.05)
    x("mouseup", "1")


def scenario_dialogs_belong_to_the_window(base):
    """After a file dropped from another program, whose window was active, the file dialog and
    the box are transient for the main window, as the window manager reads them."""
    work = os.path.join(base, "dragged")
    os.makedirs(work)
    chosen = os.path.join(work, "in.txt")
    with open(chosen, "w") as f:
        f.write("0120\n21\n")
    source_program = os.path.join(BUILD, "tests", "window", "drag_source")
    source_process = start([source_program, chosen])
    source = wait_for("the drag source", lambda: x("search", "--onlyvisible", "--name",
                                                   "^drag source$"), alive=source_process)[0]
    app = Varomel(work)
    x("windowmove", source, "20", "20")
    x("windowmove", app.window, "400", "300")
    time.sleep(0.5)
    main = int(app.window)
    for kind in ("the file dialog", "the box"):
        drag(source, app.window)
        active = wait_for("the drop", lambda: x("getactivewindow"))[0]
        if kind == "the file dialog":
            app.choose("Open File for converting")
        else:
            click(app.button("CONVERT"))
        app.wait_for_box()
        time.sleep(0.3)
        ours = [int(w) for w in x("search", "--onlyvisible", "--pid", str(app.pid))
                if int(w) != main]
        check(ours, "%s has a window of its own" % kind)
        for window in ours:
            check(transient_for(window) == main, "%s (0x%x) is transient for the window 0x%x "
                  "(it says %r; active after the drop: %s)"
                  % (kind, window, main, transient_for(window), active))
        x("key", "Escape" if kind == "the file dialog" else "Return")
    check(app.ended() == 0, "the conversion of the dropped file ends the program")
    with open(os.path.join(work, "Varomel.txt")) as f:
        check(f.read() == "X\n010\n011\n101\n110\n100\n", "the dropped file was converted")
    stop(source_process)


def scenario_names_as_bytes(base):
    """A FILE in a folder whose name is not UTF-8 is converted there, not in the folder that
    the name would decode to, which stands beside it."""
    top = os.fsencode(os.path.join(base, "bytes"))
    named = top + b"/d\xff"
    decoy = top + b"/d\xef\xbf\xbd"
    for folder, content in ((named, b"0120\n21\n"), (decoy, b"2222\n")):
        os.makedirs(folder)
        with open(folder + b"/in.txt", "wb") as f:
            f.write(content)
    app = Varomel(os.fsdecode(top), [os.fsencode(PROGRAM), named + b"/in.txt"])
    click(app.button("CONVERT"))
    texts = app.box_texts()
    check("  Converted text saved in Varomel.txt   " in texts, "converted: %r" % texts)
    x("key", "Return")
    app.ended()
    with open(named + b"/Varomel.txt") as f:
        check(f.read() == EXPECTED_CODES, "the result lands in the folder named")
    check(sorted(os.listdir(decoy)) == [b"in.txt"], "nothing lands in the decoy folder")


def scenario_size_limit(base):
    """Under a file size limit, CONVERT says "File too large" and the window goes on."""
    import resource
    work = os.path.join(base, "limited")
    os.makedirs(work)
    with open(os.path.join(work, "big.txt"), "w") as f:
        f.write("1" * 100000)

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (64 * 1024, 64 * 1024))

    app = Varomel(work, [PROGRAM, os.path.join(work, "big.txt")], preexec_fn=limit)
    click(app.button("CONVERT"))
    texts = app.box_texts()
    shot("11-file-too-large")
    check(any('cannot write "Convert.txt": File too large' in t for t in texts),
          "the size limit is a write error: %r" % texts)
    x("key", "Return")
    wait_for("the box to close", lambda: not dialogs())
    check(app.process.poll() is None, "the window goes on")
    check(sorted(os.listdir(work)) == ["big.txt"], "nothing is left: %r" % os.listdir(work))
    # A signal that asks it to end ends it, by that signal.
    app.process.send_signal(signal.SIGTERM)
    check(app.ended() == -signal.SIGTERM, "SIGTERM ends the window program by that signal")


def scenario_signal_during_a_run(base):
    """SIGTERM at random moments after CONVERT: the window program ends by the signal, and the
    folder holds the input and the old result, or the whole new one, and nothing else."""
    import random
    work = os.path.join(base, "signalled")
    os.makedirs(work)
    chosen = os.path.join(work, "in.txt")
    with open(chosen, "w") as f:
        f.write("".join(random.Random(7).choice("012") + "\n" for _ in range(250000)))
    # Every thread of the running window holds the ending signals off: only the window's own
    # takes them.
    ending = [signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGALRM,
              signal.SIGVTALRM, signal.SIGPROF, signal.SIGUSR1, signal.SIGUSR2, signal.SIGXCPU,
              signal.SIGIO, signal.SIGPWR]
    app = Varomel(work, [PROGRAM, chosen])
    tasks = os.listdir("/proc/%d/task" % app.pid)
    check(len(tasks) > 1, "the toolkit runs threads of its own (%d)" % len(tasks))
    for task in tasks:
        with open("/proc/%d/task/%s/status" % (app.pid, task)) as f:
            blocked = int([line for line in f if line.startswith("SigBlk:")][0].split()[1], 16)
        unheld = [int(s) for s in ending if not blocked & (1 << (int(s) - 1))]
        check(not unheld, "thread %s takes the signals %r" % (task, unheld))
    app.process.send_signal(signal.SIGTERM)
    check(app.ended() == -signal.SIGTERM, "SIGTERM between runs ends the program")
    randomly = random.Random(11)
    ended_by_signal = 0
    for trial in range(12):
        with open(os.path.join(work, "Varomel.txt"), "w") as f:
            f.write("kept\n")
        app = Varomel(work, [PROGRAM, chosen])
        click(app.button("CONVERT"))
        time.sleep(randomly.uniform(0, 0.04))
        app.process.send_signal(signal.SIGTERM)
        status = app.ended()
        ended_by_signal += status == -signal.SIGTERM
        left = sorted(os.listdir(work))
        check(left == ["Varomel.txt", "in.txt"], "trial %d left %r" % (trial, left))
        with open(os.path.join(work, "Varomel.txt")) as f:
            result = f.read()
        check(result == "kept\n" or result.count("\n") == 250000,
              "trial %d: the result is the old one or the whole new one" % trial)
    check(ended_by_signal > 0, "SIGTERM ended the program")


def scenario_signal_during_a_stalled_read(base):
    """SIGTERM, SIGINT or SIGHUP while the read of the input does not return, as on a file system
    whose server has stopped (the library loaded before the C library holds each read of the
    input for PATIENCE): the window program ends by that signal long before the read would,
    with nothing of the run's in the folder and the old result as it was."""
    work = os.path.join(base, "stalled")
    os.makedirs(work)
    chosen = os.path.join(work, "stalled.txt")
    with open(chosen, "w") as f:
        f.write("0120\n21\n")
    trace = os.path.join(base, "stalled-read-trace")
    stalled = dict(env, LD_PRELOAD=os.path.join(BUILD, "tests", "libsync_trace.so"),
                   VAROMEL_SLOW_READ_OF="/stalled.txt", VAROMEL_SLOW_READ_MS=str(PATIENCE * 1000),
                   VAROMEL_SYNC_TRACE=trace,
                   # A program built with AddressSanitizer would insist on its library first.
                   ASAN_OPTIONS=env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
    check(os.path.exists(stalled["LD_PRELOAD"]), "the library %s is built" % stalled["LD_PRELOAD"])

    def by_default():
        # As a person's desktop starts it: a signal that the test's runner ignores (nohup, a
        # shell's background job), and that the program would leave ignored, is not ignored.
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(number, signal.SIG_DFL)

    def read_waits():
        with contextlib.suppress(FileNotFoundError), open(trace) as f:
            return "slow read " + os.path.realpath(chosen) + "\n" in f.read()
        return False

    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        name = signal.Signals(number).name
        with open(os.path.join(work, "Varomel.txt"), "w") as f:
            f.write("kept\n")
        with contextlib.suppress(FileNotFoundError):
            os.remove(trace)
        app = Varomel(work, [PROGRAM, chosen], on=stalled, preexec_fn=by_default)
        click(app.button("CONVERT"))
        wait_for("the read of the input to wait", read_waits, alive=app.process)
        # A moment in which the read waits and the program with it.
        time.sleep(0.5)
        check(app.process.poll() is None, "%s: the program waits for the read" % name)
        app.process.send_signal(number)
        try:
            status = app.ended(timeout=PATIENCE / 4)
        except AssertionError as error:
            raise AssertionError("%s during the read: %s" % (name, error))
        check(status == -number, "%s ends the program by that signal (status %d)"
              % (name, status))
        left = sorted(os.listdir(work))
        check(left == ["Varomel.txt", "stalled.txt"], "%s: the folder holds %r" % (name, left))
        with open(os.path.join(work, "Varomel.txt")) as f:
            check(f.read() == "kept\n", "%s: the old result is as it was" % name)


def over(box, window):
    """Whether the box's middle lies on the window's frame, as the screen shows them."""
    bl, bt, bw, bh = extents(box)
    wl, wt, ww, wh = extents(window)
    return wl <= bl + bw // 2 <= wl + ww and wt <= bt + bh // 2 <= wt + wh


def scenario_what_was_not_read(base):
    """A file cut short by an empty line, or longer than what is coded, gets a second box after
    the completion message, over the window; a whole file only the completion message."""
    work = os.path.join(base, "unread")
    os.makedirs(work)
    files = {"cut.txt": ("12\n\n21\n", "The coding stopped at the empty item on line 2 of "
                                         "\"%s\"; the rest of the file was not converted."),
             "big.txt": ("1\n" * 250001, "Only the first 250000 items of \"%s\" were "
                                          "converted; the rest, from line 250001 on, was not.")}
    for number, (name, (content, note)) in enumerate(sorted(files.items())):
        chosen = os.path.join(work, name)
        with open(chosen, "w") as f:
            f.write(content)
        app = Varomel(work, [PROGRAM, chosen])
        x("windowmove", app.window, str(100 + 300 * number), "150")
        time.sleep(0.5)
        click(app.button("CONVERT"))
        texts = app.box_texts()
        check("  Converted text saved in Varomel.txt   " in texts, "%s: %r" % (name, texts))
        check(over(app.wait_for_box(), app.frame), "%s: the completion box is over the window"
              % name)
        x("key", "Return")
        wait_for("the second box", lambda: note % chosen in app.box_texts())
        box = app.wait_for_box()
        time.sleep(0.3)
        shot("12-unread-" + name.split(".")[0])
        check(over(box, app.frame), "%s: the note is over the window" % name)
        x("key", "Return")
        check(app.ended() == 0, "%s: the program ends after the note" % name)


def scenario_held_folder(base):
    """While the folder is held by another process (flock), CONVERT waits with the window alive:
    it repaints where it is moved, EXIT and the window's close end it at once, SIGTERM ends it
    by the signal with no box, and a wait that runs out says which folder, in a box over the
    window where it stands now. Nothing of the run is left in the folder."""
    work = os.path.join(base, "held")
    os.makedirs(work)
    chosen = os.path.join(work, "in.txt")
    with open(chosen, "w") as f:
        f.write("0120\n21\n")
    holder = start(["flock", work, "sleep", "120"])
    wait_for("the holder", lambda: "sleep" in open("/proc/%d/cmdline" % holder.pid).read(),
             alive=holder)
    for way in ("EXIT", "close", "SIGTERM", "time"):
        app = Varomel(work, [PROGRAM, chosen])
        click(app.button("CONVERT"))
        time.sleep(1)
        # The window repaints where it is moved meanwhile, and its boxes follow it there.
        x("windowmove", app.window, "500", "350")
        time.sleep(1)
        check(not dialogs(), "%s: no box while it waits" % way)
        if way == "EXIT":
            shot("13-waiting-moved")
            started = time.monotonic()
            click(app.button("EXIT"))
            check(app.ended() == 0 and time.monotonic() - started < 3, "EXIT ends it at once")
        elif way == "close":
            x("windowactivate", "--sync", app.window)
            x("key", "alt+F4")
            check(app.ended() == 0, "closing the window ends it at once")
        elif way == "SIGTERM":
            app.process.send_signal(signal.SIGTERM)
            check(app.ended() == -signal.SIGTERM, "SIGTERM ends it by the signal")
        else:
            texts = app.box_texts()
            box = app.wait_for_box()
            time.sleep(0.3)
            shot("14-wait-ran-out")
            message = ("cannot lock the folder \"%s\": another process has held it for more "
                       "than 10 seconds" % work)
            check(message in texts, "the message names the folder: %r" % texts)
            check(over(box, app.frame), "the box is over the window where it was moved")
            x("key", "Return")
            wait_for("the box to close", lambda: not dialogs())
            check(app.process.poll() is None, "the window goes on after the failure")
            click(app.button("EXIT"))
            check(app.ended() == 0, "EXIT ends it")
        check(sorted(os.listdir(work)) == ["in.txt"], "%s: the folder holds only the input: %r"
              % (way, os.listdir(work)))
    stop(holder, signal.SIGKILL)


def scenario_wayland(base):
    """Under weston: the app id is the desktop ID, and the file dialog fits a 1280 x 800 screen
    at twice the scale."""
    plugin = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so"
    if not shutil.which("weston") or not os.path.exists(plugin):
        print("(weston or Qt's Wayland platform is not installed: Wayland is not tried)")
        return
    runtime = tempfile.mkdtemp(prefix="varomel-e2e-wayland-")
    on = dict(env, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY="wl-e2e")
    on.pop("DISPLAY", None)
    weston = start(["weston", "--backend=headless-backend.so", "--socket=wl-e2e", "--width=1280",
                    "--height=800", "--idle-time=0"], on)
    try:
        wait_for("weston", lambda: os.path.exists(os.path.join(runtime, "wl-e2e")), alive=weston)
        work = os.path.join(base, "wayland")
        os.makedirs(work)
        program = start([PROGRAM], dict(on, WAYLAND_DEBUG="1"), cwd=work,
                        stderr=subprocess.PIPE)
        wanted = 'set_app_id("org.varomel.Varomel")'
        seen = ""
        deadline = time.monotonic() + PATIENCE
        while wanted not in seen and select.select([program.stderr], [], [],
                                                   max(0, deadline - time.monotonic()))[0]:
            line = program.stderr.readline().decode(errors="replace")
            if not line:
                break
            seen += line if "set_app_id" in line else ""
        stop(program)
        check(wanted in seen, "the app id is the desktop ID: %r" % seen)
        # The dialog test of the toolkit's half, on this screen, at twice the scale.
        dialog_test = subprocess.run(
            [os.path.join(BUILD, "tests", "runtime", "widgets", "CommonDialogTest"),
             "theFileDialogFitsTheScreen"], env=dict(on, QT_SCALE_FACTOR="2"),
            capture_output=True, text=True, timeout=PATIENCE)
        check(dialog_test.returncode == 0
              and "PASS   : CommonDialogTest::theFileDialogFitsTheScreen()" in dialog_test.stdout,
              "the dialog fits under Wayland: %s" % dialog_test.stdout[-600:])
    finally:
        shutil.rmtree(runtime, ignore_errors=True)


def main():
    os.makedirs(SHOTS, exist_ok=True)
    base = tempfile.mkdtemp(prefix="varomel-e2e-")
    failures = 0
    scenarios = (scenario_convert, scenario_keyboard, scenario_exit, scenario_end_and_close,
                 scenario_open_with, scenario_missing_file, scenario_names_as_bytes,
                 scenario_size_limit, scenario_signal_during_a_run,
                 scenario_signal_during_a_stalled_read, scenario_dialog_at_scale_two,
                 scenario_what_was_not_read, scenario_held_folder, scenario_dialog_with_long_names,
                 scenario_dialogs_belong_to_the_window,
                 scenario_wayland,
                 scenario_no_maximize_under_icewm)
    # VAROMEL_E2E_SCENARIOS=a,b runs only those (their names without "scenario_").
    only = [name for name in os.environ.get("VAROMEL_E2E_SCENARIOS", "").split(",") if name]
    if only:
        scenarios = tuple(s for s in scenarios if s.__name__[len("scenario_"):] in only)
    try:
        start_display()
        for scenario in scenarios:
            try:
                scenario(base)
                print("PASS: " + scenario.__name__)
            except Exception as error:  # one failed scenario does not stop the others
                failures += 1
                print("FAIL: %s: %s" % (scenario.__name__, error))
                shot("failed-" + scenario.__name__)
                for program in programs:
                    program.kill()
            programs.clear()
    finally:
        left = stop_everything()
        shutil.rmtree(base, ignore_errors=True)
        shutil.rmtree(env.get("XDG_RUNTIME_DIR", base), ignore_errors=True)
    passed = len(scenarios) - failures
    if left:
        print("FAIL: processes left running: %s" % " ".join(map(str, left)))
        failures += 1
    print("%d passed, %d failed" % (passed, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
