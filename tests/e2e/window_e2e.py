#!/usr/bin/python3
"""The real window program under Xvfb with openbox, driven by real input events (XTEST, through
xdotool), read through the accessibility tree as a screen reader reads it, with screenshots.

Usage: window_e2e.py VAROMEL SCREENSHOT_DIR
Exit status 0 when every scenario passes, 1 on a failure, 77 when a tool is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

PROGRAM = os.path.abspath(sys.argv[1])
SHOTS = os.path.abspath(sys.argv[2])
TOOLS = ["Xvfb", "openbox", "xdotool", "import", "dbus-launch"]
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
EXPECTED_CODES = "X\n010\n011\n101\n110\n100\n"

missing = [tool for tool in TOOLS if not shutil.which(tool)]
if missing or not os.path.exists(BUS_LAUNCHER):
    print("SKIP: missing " + " ".join(missing or [BUS_LAUNCHER]))
    sys.exit(77)

background = []
env = dict(os.environ)


def start(command, **options):
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **options)
    background.append(process)
    return process


def wait_for(what, check, timeout=15.0):
    """Polls check() until it gives something true; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def x(*arguments, timeout=15):
    return subprocess.run(["xdotool", *arguments], env=env, capture_output=True, text=True,
                          timeout=timeout).stdout.split()


def shot(name):
    subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name + ".png")], env=env,
                   check=True, timeout=30)


def start_display():
    read_end, write_end = os.pipe()
    start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
          pass_fds=[write_end])
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        env["DISPLAY"] = ":" + pipe.readline().strip()
    start(["openbox"])
    wait_for("the window manager", lambda: subprocess.run(
        ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True,
        text=True).stdout.find("window id") >= 0)
    bus = subprocess.run(["dbus-launch", "--sh-syntax"], env=env, capture_output=True, text=True,
                         check=True, timeout=30).stdout
    for line in bus.splitlines():
        if line.startswith("DBUS_SESSION_BUS_ADDRESS=") or line.startswith("DBUS_SESSION_BUS_PID="):
            key, value = line.rstrip(";").split("=", 1)
            env[key] = value.strip("'")
    start([BUS_LAUNCHER, "--launch-immediately"])
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="varomel-e2e-runtime-")
    env.pop("QT_QPA_PLATFORM", None)
    os.environ.update(env)


# -- The accessibility tree -------------------------------------------------------------------

def a11y_app():
    import pyatspi
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "varomel":
            return app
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
    import pyatspi
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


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
    def __init__(self, workdir):
        self.workdir = workdir
        self.process = start([PROGRAM], cwd=workdir)
        wait_for("the window", lambda: x("search", "--onlyvisible", "--name", "^Varomel$"))
        self.frame = wait_for("the window in the accessibility tree",
                              lambda: next(iter(find_all(a11y_app(), "frame", "Varomel")), None))

    def button(self, name):
        return find_all(self.frame, "push button", name)[0]

    def choose(self, item):
        """Opens File with the mouse and chooses an item with the keyboard."""
        click(find_all(self.frame, "menu item", "File")[0])
        wait_for("the File menu", lambda: showing(find_all(self.frame, "popup menu")[0]))
        presses = {"Open File for converting": 1, "Exit": 2}[item]
        x("key", *["Down"] * presses, "Return")

    def wait_for_box(self):
        return wait_for("a box", lambda: next(iter(dialogs()), None))

    def ended(self, timeout=10):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end")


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
    app = Varomel(work)
    shot("01-start")

    # What a screen reader reads at start.
    check(extents(app.button("CONVERT"))[2:] == (177, 41), "CONVERT's size")
    check(extents(app.button("EXIT"))[2:] == (89, 41), "EXIT's size")
    check(focused(app.button("EXIT")), "the focus starts on EXIT")
    labels = [label.name for label in find_all(app.frame, "label")]
    check(any(name.startswith("Copyright") for name in labels), "the copyright notice: %r" % labels)
    menu = [item.name for item in find_all(app.frame, "menu item")]
    check(menu == ["File", "Open File for converting", "Exit"], "the menu: %r" % menu)

    app.choose("Open File for converting")
    dialog = app.wait_for_box()
    shot("02-open-dialog")
    filters = [c.name for c in find_all(dialog, "combo box")]
    x("type", "--delay", "10", os.path.join(inputs, "my input.txt"))
    x("key", "Return")
    wait_for("the dialog to close", lambda: not dialogs())
    shot("03-file-chosen")

    click(app.button("CONVERT"))
    box = app.wait_for_box()
    shot("04-converted")
    texts = [label.name for label in find_all(box, "label")]
    check("  Converted text saved in Varomel.txt   " in texts, "the completion message: %r" % texts)
    x("key", "Return")
    check(app.ended() == 0, "the program ends after the completion message")
    with open(os.path.join(work, "Varomel.txt")) as f:
        check(f.read() == EXPECTED_CODES, "the result holds the example's six codes")
    check(sorted(os.listdir(work)) == ["Varomel.txt"], "no work file is left: %r"
          % os.listdir(work))
    return filters


def scenario_exit(base):
    work = os.path.join(base, "exit")
    os.makedirs(work)
    app = Varomel(work)
    app.choose("Exit")
    box = app.wait_for_box()
    shot("05-exit-question")
    texts = [label.name for label in find_all(box, "label")]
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


def main():
    os.makedirs(SHOTS, exist_ok=True)
    base = tempfile.mkdtemp(prefix="varomel-e2e-")
    failures = 0
    try:
        start_display()
        for scenario in (scenario_convert, scenario_exit, scenario_end_and_close):
            try:
                scenario(base)
                print("PASS: " + scenario.__name__)
            except Exception as error:  # one failed scenario does not stop the others
                failures += 1
                print("FAIL: %s: %s" % (scenario.__name__, error))
                shot("failed-" + scenario.__name__)
                for process in background:
                    if process.args[0] == PROGRAM and process.poll() is None:
                        process.kill()
    finally:
        for process in reversed(background):
            if process.poll() is None:
                process.kill()
        if "DBUS_SESSION_BUS_PID" in env:
            subprocess.run(["kill", env["DBUS_SESSION_BUS_PID"]])
        shutil.rmtree(base, ignore_errors=True)
    print("%d passed, %d failed" % (3 - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
