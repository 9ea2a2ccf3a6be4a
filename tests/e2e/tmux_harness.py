"""Run Tomeloom's programs in a real terminal: one private tmux server per session.

Standard library only. Every Session has its own tmux server (``tmux -L <unique
socket> -f /dev/null``), its own state folder, and is cleaned up on close, so
tests may run in parallel.

    from tmux_harness import Session, work_folder, program, expected_style

    with work_folder() as folder:                    # a temp folder holding a copy of sf.txt
        with Session([program("tomeloom")], cwd=folder) as s:
            screen = s.wait_for_text("Authors names")  # send nothing before the first screen
            s.send("Down", "Down")                      # tmux key names
            s.send_hex("1b 5b 31 7e")                   # raw bytes as a terminal sends them
            s.send_escape()                             # Esc alone, then a pause beyond ESCDELAY
            screen = s.settle()                         # the screen once it stops changing
            screen.text(7)                              # row 7 (1-based) as text
            screen.cell(10, 7).style() == expected_style(0x3E)
            assert s.wait_exit() == 0                   # the exit status as a shell reports it
            assert s.terminal_restored() == []          # main screen, cursor, keypad, mouse, echo, icanon

Paths: ``program(name)`` is ``$TOMELOOM_BUILD_DIR/name``; ``catalogue()`` is
``$TOMELOOM_SOURCE_DIR/data/sf.txt``. ``work_folder(with_catalogue=True)`` yields a
fresh temporary folder (removed afterwards) with a copy of the catalogue in it.

Session(command, cwd, width=80, height=25, term="tmux-256color", env=None,
        locale="C.UTF-8", record=False, job_control=False)
    command   the program's argv (a list).
    env       extra variables for the program; a value of None removes one.
    locale    LANG for the program; None gives it no LANG, LC_ALL or LC_CTYPE.
    record    run it under script(1) and keep every byte it writes (recorded_output()).
    job_control  run it in a foreground process group of its own, as an
              interactive shell does, so that SIGTSTP really stops it (in the
              pane's own group the kernel discards stop signals: that group
              is orphaned).
  The program gets exactly PATH, HOME, TERM, TMUX (as tmux sets it in a pane),
  the locale and env (plus sanitizer options if set): no LINES or COLUMNS
  unless env gives them. It runs under a
  small shell wrapper in the pane that keeps its exit status and the terminal
  modes before and after it; the pane stays until close().

  send(*keys)          tmux key names; each "Escape" goes alone, followed by a pause
  send_escape()        the same for a single Esc
  send_hex(hex_bytes)  raw bytes, "1b 5b 48" (send-keys -H)
  send_text(text)      literal text (send-keys -l)
  capture()            the Screen now
  settle(timeout)      the Screen once it has stopped changing (and, where /proc
                       tells, the program is waiting for input)
  wait_for_text(text, timeout)      the first Screen that shows text
  wait_until(predicate, timeout, what)  the first Screen for which predicate(screen) holds
  resize(width, height)
  write_to_terminal(data)  bytes (or text) written to the pane's terminal from
                       outside, as another program's output would be
  terminal_modes()     the on/off flags of the pane's terminal, as `stty -a` gives them
  set_terminal_modes(*settings)  `stty` settings on it, as a shell sets its own
                       (the terminal of the program unless record is set)
  cursor()             (visible, column, row), 1-based
  pane_flags()         {"alternate_on": .., "cursor_flag": .., "keypad_cursor_flag": ..,
                        "mouse_any_flag": .., "mouse_sgr_flag": .., "mouse_standard_flag": ..
                        (button reports), "mouse_button_flag": .. (and drags), "mouse_all_flag": ..
                        (every motion)}
  program_pid()        the program's process id (None once it has ended)
  program_state()      its state letter from /proc: "S" waiting, "T" stopped
  kill(signal_number)  sends a signal to the program
  wait_exit(timeout)   its exit status (128 + n after signal n)
  output_lines()       the non-blank lines the pane shows after the exit, history included
  terminal_restored(timeout)  a list of what is not as before ([] when all is well): main
                       screen, cursor, keypad, mouse reporting, terminal modes
  recorded_output()    bytes the program wrote (record=True)

Screen: rows of Cell(char, fg, bg, bold, blink, reverse, dim, italic, underline,
strike); fg and bg are colour numbers (0-7, 8-15 for the bright ones, 16-255), an
(r, g, b) tuple for 24-bit colour, or None for the terminal's default.
  cell(column, row), text(row, start=1, end=None), lines(), find(text), joined()
expected_style(attribute, colours=16) gives the Style(fg, bg, bold, blink) that a
CGA attribute byte must show as, on a 16-colour terminal or (colours=8) on one
with 8 colours where bold stands for the bright foreground; Cell.style() gives a
cell's Style for comparison. One blind spot of capture-pane: cells that were
erased in colour come back in the default colours. The terminal host erases so
only where the description has bce (as xterm-256color does) and it does not
run inside tmux: a test that takes TMUX away (env={"TMUX": None}) compares such
screens with each other rather than with expected_style.
"""

import collections
import contextlib
import itertools
import os
import platform
import re
import secrets
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unicodedata

ESCAPE_PAUSE = 0.12  # beyond the program's 25 ms escape delay, with room to spare
POLL_INTERVAL = 0.03
QUIET_TIME = 0.12  # a screen unchanged this long has settled
_PASSED_THROUGH = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
_counter = itertools.count()

Style = collections.namedtuple("Style", "fg bg bold blink")


class Cell(collections.namedtuple("Cell", "char fg bg bold blink reverse dim italic underline strike",
                                   defaults=(False, False, False, False))):
    __slots__ = ()

    def style(self):
        return Style(self.fg, self.bg, self.bold, self.blink)


_CGA_TO_ANSI = (0, 4, 2, 6, 1, 5, 3, 7)


def _ansi(cga):
    return _CGA_TO_ANSI[cga & 7] + (8 if cga & 8 else 0)


def expected_style(attribute, colours=16):
    """The Style a cell of this CGA attribute shows (colours: 16, or 8 with bold)."""
    fg = attribute & 0x0F
    bg = (attribute >> 4) & 0x07
    blink = bool(attribute & 0x80)
    if colours == 16:
        return Style(_ansi(fg), _ansi(bg), False, blink)
    return Style(_ansi(fg & 7), _ansi(bg), bool(fg & 8), blink)


VIEWER_HELP_LINE = " Down/Up     PAGE Down/Up      CTRL PAGE  Down/Up    Esc-return"


def view_help_row(width=80, encoding="UTF-8"):
    """tomeloom-view's bottom row: the keys up to the last column but one, and
    the encoding the text is read in at the right end, short of the last."""
    return VIEWER_HELP_LINE[:width - 1].ljust(width)[:width - 6] + encoding + " "


def source_dir():
    return os.environ.get("TOMELOOM_SOURCE_DIR") or os.path.abspath(
        os.path.join(os.path.dirname(__file__), "..", ".."))


def build_dir():
    found = os.environ.get("TOMELOOM_BUILD_DIR")
    if not found:
        raise RuntimeError("TOMELOOM_BUILD_DIR is not set (ctest sets it)")
    return found


def program(name):
    return os.path.join(build_dir(), name)


def catalogue():
    return os.path.join(source_dir(), "data", "sf.txt")


@contextlib.contextmanager
def work_folder(with_catalogue=True):
    folder = tempfile.mkdtemp(prefix="tomeloom-e2e-")
    try:
        if with_catalogue:
            shutil.copy(catalogue(), os.path.join(folder, "sf.txt"))
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


class Screen:
    """A captured pane: rows of Cells, 1-based accessors."""

    def __init__(self, rows):
        self.rows = rows

    def __eq__(self, other):
        return isinstance(other, Screen) and self.rows == other.rows

    @property
    def width(self):
        return len(self.rows[0]) if self.rows else 0

    @property
    def height(self):
        return len(self.rows)

    def cell(self, column, row):
        return self.rows[row - 1][column - 1]

    def text(self, row, start=1, end=None):
        cells = self.rows[row - 1]
        end = len(cells) if end is None else end
        return "".join(c.char for c in cells[start - 1:end])

    def lines(self):
        return [self.text(r) for r in range(1, self.height + 1)]

    def joined(self):
        return "\n".join(self.lines())

    def find(self, text):
        """(column, row) of the first occurrence, or None."""
        for r, line in enumerate(self.lines(), 1):
            at = line.find(text)
            if at >= 0:
                return at + 1, r
        return None


_SGR = re.compile(r"\x1b\[([0-9;:]*)m")
_OTHER_ESCAPE = re.compile(r"\x1b(\[[0-9;:?]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|[@-Z\\-_])")


_PLAIN = dict(fg=None, bg=None, bold=False, blink=False, reverse=False, dim=False, italic=False,
              underline=False, strike=False)
_EFFECT_ON = {1: "bold", 2: "dim", 3: "italic", 4: "underline", 5: "blink", 7: "reverse", 9: "strike"}
_EFFECT_OFF = {23: "italic", 24: "underline", 25: "blink", 27: "reverse", 29: "strike"}


def _apply_sgr(state, params):
    fields = [int(p) if p.isdigit() else 0 for p in re.split("[;:]", params)] if params else [0]
    i = 0
    while i < len(fields):
        p = fields[i]
        if p == 0:
            state.update(_PLAIN)
        elif p in _EFFECT_ON:
            state[_EFFECT_ON[p]] = True
        elif p == 22:
            state["bold"] = state["dim"] = False
        elif p in _EFFECT_OFF:
            state[_EFFECT_OFF[p]] = False
        elif 30 <= p <= 37:
            state["fg"] = p - 30
        elif p == 39:
            state["fg"] = None
        elif 40 <= p <= 47:
            state["bg"] = p - 40
        elif p == 49:
            state["bg"] = None
        elif 90 <= p <= 97:
            state["fg"] = p - 90 + 8
        elif 100 <= p <= 107:
            state["bg"] = p - 100 + 8
        elif p in (38, 48) and i + 1 < len(fields):
            key = "fg" if p == 38 else "bg"
            if fields[i + 1] == 5 and i + 2 < len(fields):
                state[key] = fields[i + 2]
                i += 2
            elif fields[i + 1] == 2 and i + 4 < len(fields):
                state[key] = tuple(fields[i + 2:i + 5])
                i += 4
        i += 1


def _columns(char):
    """The columns tmux gives a character: 2 for wide ones, 0 for marks and joiners."""
    if unicodedata.combining(char) or unicodedata.category(char) in ("Mn", "Me") or char in "\u200d\ufe0f":
        return 0
    return 2 if unicodedata.east_asian_width(char) in ("W", "F") else 1


def parse_capture(text, width):
    """Cells from `capture-pane -p -e -N` output; the SGR state runs on across lines."""
    state = dict(_PLAIN)
    rows = []
    for line in text.split("\n"):
        cells = []
        pos = 0
        while pos < len(line):
            if line[pos] == "\x1b":
                m = _SGR.match(line, pos)
                if m:
                    _apply_sgr(state, m.group(1))
                    pos = m.end()
                    continue
                m = _OTHER_ESCAPE.match(line, pos)
                pos = m.end() if m else pos + 1
                continue
            char = line[pos]
            pos += 1
            if _columns(char) == 0 and cells:
                cells[-1] = cells[-1]._replace(char=cells[-1].char + char)  # a mark on its base
                continue
            cells.append(Cell(char, **state))
            if _columns(char) == 2:
                cells.append(cells[-1]._replace(char=""))  # the right half: a column, no text
        blank = Cell(" ", None, None, False, False, False)
        cells.extend([blank] * (width - len(cells)))
        rows.append(cells[:width])
    return rows


def _stty_flags(text):
    """The on/off flags of `stty -a` output (not sizes, not control characters)."""
    flags = set()
    for line in text.splitlines():
        if "=" in line or line.startswith("speed"):
            continue
        flags.update(t for t in line.split() if re.fullmatch(r"-?[a-z][a-z0-9]*", t))
    return flags


# Puts the program into a process group of its own, makes that the terminal's
# foreground group and starts it, with the signal dispositions it inherited.
_FOREGROUND_LAUNCHER = """
import os, signal, sys
ttou = signal.getsignal(signal.SIGTTOU)
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
os.setpgid(0, 0)
os.tcsetpgrp(0, os.getpgrp())
signal.signal(signal.SIGTTOU, ttou)
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
os.execvp(sys.argv[1], sys.argv[1:])
"""

_BLOCKED_IN_INPUT = {"x86_64": {0, 7, 23, 270, 271}, "aarch64": {63, 72, 73}}.get(platform.machine())


class Session:
    def __init__(self, command, cwd, width=80, height=25, term="tmux-256color", env=None,
                 locale="C.UTF-8", record=False, job_control=False):
        self.width = width
        self.height = height
        self.record = record
        self.socket = "tomeloom-%d-%d-%s" % (os.getpid(), next(_counter), secrets.token_hex(4))
        self.target = "t"
        self.state = tempfile.mkdtemp(prefix="tomeloom-tmux-")
        self._socket_path = None
        self._tmux_env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.environ.get("HOME", "/"),
            "SHELL": "/bin/sh",
            "LANG": "C.UTF-8",
        }
        if "TMUX_TMPDIR" in os.environ:
            self._tmux_env["TMUX_TMPDIR"] = os.environ["TMUX_TMPDIR"]
        program_env = {"PATH": self._tmux_env["PATH"], "HOME": self._tmux_env["HOME"], "TERM": term}
        if locale is not None:
            program_env["LANG"] = locale
        for name in _PASSED_THROUGH:
            if name in os.environ:
                program_env[name] = os.environ[name]
        for name, value in (env or {}).items():
            if value is None:
                program_env.pop(name, None)
            else:
                program_env[name] = value
        argv = list(command)
        if job_control:
            argv = [sys.executable, "-c", _FOREGROUND_LAUNCHER] + argv
        if record:
            argv = ["script", "-q", "-e", "-c", shlex.join(argv), os.path.join(self.state, "typescript")]
        inner = ('"$@"; status=$?; stty -a > "$0/stty-after" 2>&1; echo $status > "$0/exit.tmp"; '
                 'mv "$0/exit.tmp" "$0/exit"; exec sleep 3600')
        # No core files from the fatal-signal tests.
        assignments = [shlex.quote("%s=%s" % kv) for kv in sorted(program_env.items())]
        if "TMUX" not in (env or {}):
            assignments.append('"TMUX=$TMUX"')  # the pane's own, expanded by its shell
        wrapper = "cd %s || exit 99; ulimit -c 0; stty -a > %s 2>&1; exec env -i %s sh -c %s %s %s" % (
            shlex.quote(cwd), shlex.quote(os.path.join(self.state, "stty-before")),
            " ".join(assignments),
            shlex.quote(inner), shlex.quote(self.state), " ".join(shlex.quote(a) for a in argv))
        try:
            self._tmux("new-session", "-d", "-s", self.target, "-x", str(width), "-y", str(height), wrapper)
            self._tmux("set-option", "-t", self.target, "remain-on-exit", "on")
            self._pane_pid = int(self._display("#{pane_pid}"))
            self._socket_path = self._display("#{socket_path}")
        except BaseException:
            self.close()
            raise

    # -- plumbing --

    def _tmux(self, *args, check=True):
        result = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                                capture_output=True, env=self._tmux_env, timeout=20)
        if check and result.returncode != 0:
            raise RuntimeError("tmux %s failed: %s" % (" ".join(args), result.stderr.decode(errors="replace")))
        return result.stdout.decode("utf-8", errors="replace")

    def _display(self, fmt):
        return self._tmux("display-message", "-p", "-t", self.target, fmt).strip()

    def close(self):
        self._tmux("kill-server", check=False)
        # tmux leaves its socket file behind.
        if self._socket_path:
            with contextlib.suppress(OSError):
                os.unlink(self._socket_path)
        shutil.rmtree(self.state, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    # -- keys --

    def send(self, *keys):
        group = []
        for key in keys:
            if key in ("Escape", "Esc", "C-["):
                if group:
                    self._tmux("send-keys", "-t", self.target, *group)
                    group = []
                self.send_escape()
            else:
                group.append(key)
        if group:
            self._tmux("send-keys", "-t", self.target, *group)

    def send_escape(self):
        self._tmux("send-keys", "-t", self.target, "Escape")
        time.sleep(ESCAPE_PAUSE)

    def send_hex(self, hex_bytes):
        self._tmux("send-keys", "-t", self.target, "-H", *hex_bytes.split())

    def send_text(self, text):
        self._tmux("send-keys", "-t", self.target, "-l", text)

    def resize(self, width, height):
        self._tmux("resize-window", "-t", self.target, "-x", str(width), "-y", str(height))
        self.width = width
        self.height = height

    # -- screen --

    def capture(self):
        text = self._tmux("capture-pane", "-p", "-e", "-N", "-t", self.target)
        if text.endswith("\n"):
            text = text[:-1]
        return Screen(parse_capture(text, self.width))

    def plain_rows(self):
        """The pane's rows as tmux holds them, without styles: a wide character
        once, a combining mark after its base, trailing blanks dropped."""
        return self._tmux("capture-pane", "-p", "-t", self.target).split("\n")[:self.height]

    def _idle(self):
        """True or False where /proc tells whether the program waits for input, else None."""
        pid = self.program_pid()
        if pid is None or _BLOCKED_IN_INPUT is None:
            return None
        try:
            with open("/proc/%d/syscall" % pid) as f:
                first = f.read().split()
        except OSError:
            return None
        if not first or not first[0].isdigit():
            return False  # "running"
        return int(first[0]) in _BLOCKED_IN_INPUT

    def settle(self, timeout=5.0):
        deadline = time.monotonic() + timeout
        last = self.capture()
        since = time.monotonic()
        while True:
            time.sleep(POLL_INTERVAL)
            screen = self.capture()
            now = time.monotonic()
            if screen != last:
                last, since = screen, now
            elif now - since >= QUIET_TIME and self._idle() is not False:
                return screen
            if now > deadline:
                return screen

    def wait_until(self, predicate, timeout=5.0, what="the expected screen"):
        deadline = time.monotonic() + timeout
        while True:
            screen = self.capture()
            if predicate(screen):
                return screen
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s; the screen shows:\n%s" % (what, screen.joined()))
            time.sleep(POLL_INTERVAL)

    def wait_for_text(self, text, timeout=5.0):
        return self.wait_until(lambda s: s.find(text) is not None, timeout, repr(text))

    def _open_pane_tty(self, flags):
        # Never as the controlling terminal of the tests.
        return os.open(self._display("#{pane_tty}"), flags | os.O_NOCTTY)

    def write_to_terminal(self, data):
        if isinstance(data, str):
            data = data.encode()
        fd = self._open_pane_tty(os.O_WRONLY)
        try:
            while data:
                data = data[os.write(fd, data):]
        finally:
            os.close(fd)

    def _stty(self, *arguments):
        fd = self._open_pane_tty(os.O_RDONLY)
        try:
            return subprocess.run(["stty", *arguments], stdin=fd, check=True, capture_output=True,
                                  timeout=10).stdout.decode()
        finally:
            os.close(fd)

    def terminal_modes(self):
        return _stty_flags(self._stty("-a"))

    def set_terminal_modes(self, *settings):
        self._stty(*settings)

    def cursor(self):
        visible, x, y = self._display("#{cursor_flag} #{cursor_x} #{cursor_y}").split()
        return visible == "1", int(x) + 1, int(y) + 1

    def pane_flags(self):
        names = ("alternate_on", "cursor_flag", "keypad_cursor_flag", "mouse_any_flag", "mouse_sgr_flag",
                 "mouse_standard_flag", "mouse_button_flag", "mouse_all_flag")
        values = self._display(" ".join("#{%s}" % n for n in names)).split()
        return dict(zip(names, (int(v) for v in values)))

    # -- the process --

    def program_pid(self):
        """The deepest descendant of the pane's shell: the program (or script's child)."""
        pid = self._pane_pid
        found = None
        for _ in range(4):
            try:
                with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                    children = [int(c) for c in f.read().split()]
            except OSError:
                break
            if not children:
                break
            pid = found = children[0]
        return found

    def program_state(self):
        """The program's state letter from /proc ("S" waiting, "T" stopped), None once ended."""
        pid = self.program_pid()
        if pid is None:
            return None
        try:
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return None

    def kill(self, signal_number):
        pid = self.program_pid()
        if pid is None:
            raise AssertionError("the program is not running")
        os.kill(pid, signal_number)

    def exited(self):
        return os.path.exists(os.path.join(self.state, "exit"))

    def wait_exit(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        path = os.path.join(self.state, "exit")
        while not os.path.exists(path):
            if self._display("#{pane_dead}") == "1":
                status = self._display("#{pane_dead_status}")
                if status:
                    return int(status)
            if time.monotonic() > deadline:
                raise AssertionError("the program did not end; the screen shows:\n%s" % self.capture().joined())
            time.sleep(POLL_INTERVAL)
        with open(path) as f:
            return int(f.read().strip())

    def output_lines(self):
        text = self._tmux("capture-pane", "-p", "-J", "-S", "-", "-t", self.target)
        return [line.rstrip() for line in text.splitlines() if line.strip()]

    def terminal_restored(self, timeout=2.0):
        """What is not given back after the exit: [] when all is."""
        self.wait_exit()
        deadline = time.monotonic() + timeout
        while True:
            problems = []
            flags = self.pane_flags()
            if flags["alternate_on"] != 0:
                problems.append("the alternate screen is still on")
            if flags["cursor_flag"] != 1:
                problems.append("the cursor is hidden")
            if flags["keypad_cursor_flag"] != 0:
                problems.append("the cursor keys are still in application mode")
            if flags["mouse_any_flag"] != 0 or flags["mouse_sgr_flag"] != 0:
                problems.append("the mouse is still reported")
            if not problems or time.monotonic() > deadline:
                break
            time.sleep(POLL_INTERVAL)  # tmux may not have read the last bytes yet
        with open(os.path.join(self.state, "stty-before")) as f:
            before = _stty_flags(f.read())
        with open(os.path.join(self.state, "stty-after")) as f:
            after = _stty_flags(f.read())
        for flag in ("echo", "icanon"):
            if flag not in after:
                problems.append("%s is off" % flag)
        if before != after:
            problems.append("terminal modes differ: before %s, after %s" % (
                sorted(before - after), sorted(after - before)))
        return problems

    def recorded_output(self):
        """The bytes the program wrote (record=True), without script's own header and footer."""
        self.wait_exit()
        with open(os.path.join(self.state, "typescript"), "rb") as f:
            data = f.read()
        if data.startswith(b"Script started"):
            data = data[data.find(b"\n") + 1:]
        footer = data.rfind(b"\nScript done")
        if footer >= 0:
            data = data[:footer]
        return data
