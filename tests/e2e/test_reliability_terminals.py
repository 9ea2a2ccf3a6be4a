"""tomeloom in real terminals, screen by screen: every key under each TERM,
the colours and glyphs cell by cell, resizes, locales, and the signals a
terminal program meets. Every screen is compared whole with what screen_model
works out for it."""

import itertools
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from screen_model import VIEW_WIDTH, Run
from tmux_harness import Session, program, work_folder

# (TERM, colours): the bright foregrounds are colours 8-15 on 16-colour
# terminals and bold on 8-colour ones.
TERMS = (("tmux-256color", 16), ("screen-256color", 16), ("xterm-256color", 16), ("screen", 8))


def message_text(screen):
    return " ".join(screen.joined().split())


def size_message(width, height):
    return ("Tomeloom needs a terminal of at least 80 x 24; this one is %d x %d. "
            "Please enlarge it, or press Ctrl+C to quit." % (width, height))


class KeysAndColours(unittest.TestCase):
    """Each key of every screen under each TERM, and every cell after it."""

    def test_author_menu(self):
        moves = ["Down", "C-x", "C-x", "Up", "C-e", "Up", "Up"] + ["Down"] * 20 + ["C-e"] * 3
        # Keys the menu does nothing with (each only clicks); sent in pieces
        # or decoded wrongly, one of them would end the menu by its ESC.
        idle = ["a", "Z", "F4", "F1", "NPage", "PPage", "Home", "End", "Left", "Right", "Tab", "BSpace", "DC",
                "IC", "M-F1", "C-NPage", "C-PPage", "C-Left", "C-Right", "C-s", "C-q", "C-z", "C-j", "é"]
        for term, colours in TERMS:
            with self.subTest(term=term):
                run = Run(self, term, colours)
                run.to_author_menu()
                for key in moves:
                    run.send(key)
                    run.menu.press(key)
                    run.grid.author_menu(run.menu.selected, run.menu.first)
                    run.expect("%s in the author menu" % key)
                for key in idle:
                    run.send(key)
                run.expect_settled("the author menu after keys that do nothing")
                run.choose()
                self.assertEqual(run.entry, 18)
                run.leave_viewer()
                # Back in the author menu at the entry chosen.
                run.to_author_menu()
                self.assertEqual((run.menu.selected, run.menu.first), (18, 2))
                run.leave_author_menu()
                run.to_author_menu()  # after Esc, at the first entry again
                self.assertEqual(run.menu.selected, 1)
                run.quit()

    def test_viewer(self):
        for term, colours in TERMS:
            with self.subTest(term=term):
                run = Run(self, term, colours)
                run.to_viewer(1)
                record = run.viewer.record
                long_line = next(i for i, line in enumerate(record.lines) if len(line) > VIEW_WIDTH + 3)
                self.assertGreater(len(record.lines), 3 * 21, "the record fills three pages")
                keys = (["Down", "Down", "Up", "NPage", "NPage", "PPage", "C-NPage", "Down", "NPage", "Up",
                         "C-PPage", "Up", "PPage", "Right", "Right", "Left", "C-Right", "C-Right", "C-Left",
                         "Right", "C-Left", "Left", "C-Right", "Home", "Left"]
                        + ["Down"] * long_line + ["End", "Right", "End", "Left", "Home", "C-PPage"])
                for key in keys:
                    run.send(key)
                    run.viewer.press(key)
                    run.grid.page(run.viewer)
                    run.expect("%s in the viewer (line %d at the top, offset %d)" % (
                        key, run.viewer.top + 1, run.viewer.offset))
                # The viewer ignores every other key, silently.
                for key in ("a", "Enter", "Tab", "F4", "BSpace", "IC", "DC", "M-F1", "C-z"):
                    run.send(key)
                run.expect_settled("the viewer after keys it ignores")
                self.assertEqual(run.session.cursor(), (True, 2, 24))
                run.quit()

    def test_save_field(self):
        # Typing inserts, the field keeps 12 characters, Alt+F1 types "=".
        keys = ["N", "O", "T", "E", "Left", "Left", "BSpace", "Right", "Home", "DC", "End", "M-F1", "é",
                "Up", "F4", "Home", "Right", "Right", "DC", "End"]
        for term, colours in TERMS:
            with self.subTest(term=term):
                run = Run(self, term, colours)
                run.to_field()
                before = run.files()
                for key in keys:
                    run.send(key)
                    run.field.press(key)
                    run.grid.field(run.field.text)
                    run.expect("%s in the field" % key)
                    self.assertEqual(run.session.cursor(), (True, *run.field.cursor), "after %s" % key)
                name = run.field.text.rstrip()
                self.assertEqual(name, "TE.TXT=é")
                run.session.send("Enter")
                run.grid.main_menu(1)
                run.expect("the main menu after the save")
                self.assertEqual(run.files(), {name: before["$tmp.txt"], "sf.txt": before["sf.txt"]})
                run.quit()


class Resizing(unittest.TestCase):
    """Too small a terminal: the message, the keys kept, and the same screen back."""

    def shrink_and_enlarge(self, run, width, height, keys=()):
        s = run.session
        before = s.settle()
        s.resize(width, height)
        s.wait_until(lambda screen: size_message(width, height) in message_text(screen), what="the size message")
        for key in keys:
            run.send(key)
        if keys:
            screen = s.settle()
            self.assertIn(size_message(width, height), message_text(screen), "the message is gone")
            self.assertFalse(s.exited())
        s.resize(80, 25)
        if not keys:
            run.expect("the screen after the resize")
            self.assertEqual(s.settle(), before, "not the screen it had")

    def test_main_menu(self):
        run = Run(self)
        self.shrink_and_enlarge(run, 79, 25)
        self.shrink_and_enlarge(run, 80, 23, ["C-x", "Down"])
        run.grid.main_menu(3)
        run.expect("the keys typed while it was small")
        run.quit()

    def test_author_menu(self):
        run = Run(self)
        run.to_author_menu()
        self.shrink_and_enlarge(run, 60, 20)
        keys = ["Down"] * 20 + ["Up"]
        self.shrink_and_enlarge(run, 80, 10, keys)
        for key in keys:
            run.menu.press(key)
        run.grid.author_menu(run.menu.selected, run.menu.first)
        run.expect("the keys typed while it was small")
        run.choose()
        self.assertEqual(run.entry, 20)
        run.quit()

    def test_viewer(self):
        run = Run(self)
        run.to_viewer(3)
        run.session.send("NPage")
        run.grid.page(run.viewer.press("NPage"))
        run.expect("a page down")
        self.shrink_and_enlarge(run, 79, 24)
        keys = ["Down", "C-Right", "Right", "NPage", "Up"]
        self.shrink_and_enlarge(run, 40, 12, keys)
        for key in keys:
            run.viewer.press(key)
        run.grid.page(run.viewer)
        run.expect("the keys typed while it was small")
        # Esc, decoded while the terminal is small, still means Esc.
        self.shrink_and_enlarge(run, 70, 25, ["C-NPage", "Escape"])
        run.grid.page(run.viewer.press("C-NPage"))
        run.grid.main_menu(1)
        run.where = "main menu"
        run.expect("the main menu over the last page")
        run.quit()

    def test_save_field(self):
        run = Run(self)
        run.to_field()
        self.shrink_and_enlarge(run, 80, 23)
        self.assertEqual(run.session.cursor(), (True, *run.field.cursor))
        keys = ["K", "E", "Y", "Left", "DC", "Home", "M-F1"]
        self.shrink_and_enlarge(run, 50, 12, keys)
        for key in keys:
            run.field.press(key)
        run.grid.field(run.field.text)
        run.expect("the keys typed while it was small")
        self.assertEqual(run.session.cursor(), (True, *run.field.cursor))
        self.assertEqual(run.field.text, "=KE*.TXT    ")
        run.session.send("Enter")  # the name holds "*": the save fails and says so
        run.grid.error()
        run.expect("the error text")
        run.session.send("x")
        run.grid.main_menu(1)
        run.where = "main menu"
        run.expect("the main menu")
        run.quit()


class TwentyFourRows(unittest.TestCase):
    """80 x 24, the usual size of a new terminal window: the console's rows 2
    to 25, cell for cell, on every screen."""

    def test_every_screen(self):
        run = Run(self, height=24)
        self.assertEqual(run.session.capture().text(1, 1, 9), "▓" * 9)
        run.to_author_menu()
        for key in ["Down"] * 18 + ["Up", "C-e"]:
            run.send(key)
            run.grid.author_menu(run.menu.press(key).selected, run.menu.first)
            run.expect("%s in the author menu" % key)
        run.choose()
        for key in ("NPage", "Down", "C-Right", "C-NPage", "Up", "Home"):
            run.send(key)
            run.grid.page(run.viewer.press(key))
            run.expect("%s in the viewer" % key)
        self.assertEqual(run.session.cursor(), run.cursor(2, 24))
        run.leave_viewer()
        run.open_field()
        for key in ("N", "O", "Left", "DC", "End"):
            run.send(key)
            run.grid.field(run.field.press(key).text)
            run.expect("%s in the field" % key)
            self.assertEqual(run.session.cursor(), run.cursor(*run.field.cursor))
        run.session.send("Enter")  # "N*.TXT" holds a "*"
        run.grid.error()
        run.expect("the error text")
        run.session.send("x")
        run.grid.main_menu(1)
        run.where = "main menu"
        run.expect_settled("the main menu")
        run.quit()

    def test_resized_between_25_and_24_rows(self):
        run = Run(self)
        run.to_viewer(2)
        for height, key in ((24, "NPage"), (25, "Down"), (24, "C-Right")):
            run.session.resize(80, height)
            run.first_row = 2 if height == 24 else 1
            run.expect("the viewer on %d rows" % height)
            run.send(key)
            run.grid.page(run.viewer.press(key))
            run.expect("%s on %d rows" % (key, height))
        run.quit()


def latin1_locale():
    """(LOCPATH, LANG) of an ISO-8859-1 locale made for the test, or a reason why not."""
    localedef = shutil.which("localedef")
    if localedef is None:
        return None, "no localedef on this machine"
    folder = tempfile.mkdtemp(prefix="tomeloom-locale-")
    name = "en_US.ISO-8859-1"
    done = subprocess.run([localedef, "-i", "en_US", "-f", "ISO-8859-1", os.path.join(folder, name)],
                          capture_output=True, text=True, timeout=60)
    check = subprocess.run(["locale", "charmap"], capture_output=True, text=True, timeout=10,
                           env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LOCPATH": folder, "LANG": name})
    if check.stdout.strip() != "ISO-8859-1":
        shutil.rmtree(folder, ignore_errors=True)
        return None, "localedef could not make %s here: %s" % (name, (done.stderr or check.stderr).strip())
    return (folder, name), None


class Locales(unittest.TestCase):
    """Frames, lines and shades whatever the user's locale."""

    def walk_through(self, **options):
        run = Run(self, **options)
        run.to_author_menu()
        run.choose()
        run.session.send("C-NPage")
        run.grid.page(run.viewer.press("C-NPage"))
        screen = run.expect("the last page")
        self.assertEqual(screen.text(2, 1, 7) + screen.text(2, 80), "╔══════╗")
        self.assertIn("░", screen.text(24))
        run.quit()

    def test_without_any_locale(self):
        self.walk_through(locale=None, env={"LC_ALL": None, "LC_CTYPE": None})

    def test_in_a_latin1_locale(self):
        made, reason = latin1_locale()
        if made is None:
            print("skipped: %s" % reason)
            self.skipTest(reason)
        folder, name = made
        self.addCleanup(shutil.rmtree, folder, True)
        # The terminal of such a locale shows ISO 8859-1, which has no frames or
        # shades: they come as ASCII stand-ins, and nothing comes in UTF-8.
        with work_folder() as cwd, Session([program("tomeloom")], cwd=cwd, locale=name,
                                           env={"LOCPATH": folder}) as s:
            s.wait_for_text("Quit")
            s.send("Enter")
            s.settle()
            s.send("Enter")
            s.wait_for_text("Esc-return")
            s.send("C-NPage")
            screen = s.wait_until(lambda screen: screen.text(2, 1, 7) + screen.text(2, 80) == "+======+"
                                  and ":" in screen.text(24), what="the last page's frame in stand-ins")
            self.assertFalse([c for c in screen.joined() if "\u2500" <= c <= "\u25ff"])
            s.send_escape()


def tty_flags(session):
    """The on/off flags of the pane's terminal now, read from outside."""
    tty = session._display("#{pane_tty}")
    done = subprocess.run(["stty", "-a", "-F", tty], capture_output=True, text=True, timeout=10)
    return {t for t in done.stdout.split() if re.fullmatch(r"-?[a-z][a-z0-9]*", t)}


class Signals(unittest.TestCase):
    SCREENS = ("main menu", "author menu", "viewer", "save field")

    def run_in(self, screen, **options):
        run = Run(self, **options)
        if screen == "author menu":
            run.to_author_menu()
        elif screen == "viewer":
            run.to_viewer(1)
            run.session.send("NPage")
            run.grid.page(run.viewer.press("NPage"))
            run.expect("a page down")
        elif screen == "save field":
            run.to_field()
            run.session.send_text("AB")
            run.field.press("A").press("B")
            run.grid.field(run.field.text)
            run.expect("the name typed")
        run.session.settle()
        return run

    def test_sigterm_and_sighup_end_every_screen(self):
        for screen in self.SCREENS:
            for signal_number, exit_code in ((signal.SIGTERM, 143), (signal.SIGHUP, 129)):
                with self.subTest(screen=screen, signal=signal_number.name):
                    run = self.run_in(screen)
                    files = run.files()
                    run.session.kill(signal_number)
                    self.assertEqual(run.session.wait_exit(), exit_code)
                    self.assertEqual(run.session.terminal_restored(), [])
                    self.assertEqual(run.session.output_lines(), [])
                    self.assertEqual(run.files(), files)

    def test_every_ending_signal_gives_the_terminal_back_first(self):
        # Every signal whose default action ends the process, but the faults
        # and SIGQUIT, which keep their core dump (test_terminal).
        names = ("SIGUSR1", "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGVTALRM", "SIGPROF", "SIGXCPU", "SIGSYS",
                 "SIGTRAP", "SIGPOLL", "SIGPWR", "SIGSTKFLT", "SIGRTMIN", "SIGRTMAX")
        cases = [(getattr(signal, name), "main menu") for name in names if hasattr(signal, name)]
        cases += [(signal.SIGRTMIN + 3, "author menu"), (signal.SIGUSR1, "viewer"), (signal.SIGALRM, "save field")]
        for signal_number, screen in cases:
            with self.subTest(signal=signal_number, screen=screen):
                run = self.run_in(screen)
                files = run.files()
                run.session.kill(signal_number)
                self.assertEqual(run.session.wait_exit(), 128 + signal_number)
                self.assertEqual(run.session.terminal_restored(), [])
                self.assertEqual(run.session.output_lines(), [])
                self.assertEqual(run.files(), files)

    def test_an_ending_signal_while_the_terminal_is_too_small(self):
        run = self.run_in("viewer")
        run.session.resize(60, 20)
        run.session.wait_until(lambda screen: size_message(60, 20) in message_text(screen), what="the size message")
        run.session.kill(signal.SIGUSR2)
        self.assertEqual(run.session.wait_exit(timeout=3), 128 + signal.SIGUSR2)
        self.assertEqual(run.session.terminal_restored(), [])
        self.assertEqual(run.session.output_lines(), [])

    def test_sigxfsz_stays_ignored(self):
        # A file-size limit must show as a failed write, so the program
        # ignores the signal, from outside too.
        run = self.run_in("main menu")
        run.session.kill(signal.SIGXFSZ)
        run.session.send("Down")
        run.grid.main_menu(2)
        run.expect_settled("the main menu after SIGXFSZ")
        run.quit()

    def test_stopped_and_continued_in_every_screen(self):
        for screen in self.SCREENS[1:]:  # the main menu: test_terminal
            with self.subTest(screen=screen):
                run = self.run_in(screen, job_control=True)
                s = run.session
                cursor = s.cursor()
                s.kill(signal.SIGTSTP)
                s.wait_until(lambda _: s.program_state() == "T", what="the program stopped")
                s.wait_until(lambda _: s.pane_flags()["alternate_on"] == 0, what="the shell's screen")
                self.assertEqual(s.pane_flags()["cursor_flag"], 1)
                flags = tty_flags(s)
                self.assertTrue({"echo", "icanon", "isig"} <= flags, sorted(flags))
                s.kill(signal.SIGCONT)
                s.wait_until(lambda _: s.pane_flags()["alternate_on"] == 1, what="the program's screen")
                run.expect_settled("the %s repainted" % screen)
                self.assertEqual(s.cursor() if cursor[0] else s.cursor()[0], cursor if cursor[0] else False)
                # And the keys still work.
                if screen == "author menu":
                    run.send("Down")
                    run.grid.author_menu(run.menu.press("Down").selected, run.menu.first)
                elif screen == "viewer":
                    run.send("Down")
                    run.grid.page(run.viewer.press("Down"))
                else:
                    run.send("Home")
                    run.field.press("Home")
                self.assertFalse(s.exited())
                run.expect("a key after the stop")
                if screen == "save field":
                    self.assertEqual(s.cursor(), (True, *run.field.cursor))
                    s.send("Enter")
                    run.grid.error()  # "AB*.TXT" holds a "*"
                    run.expect("the error text")
                    s.send("x")
                    run.grid.main_menu(1)
                    run.where = "main menu"
                    run.expect("the main menu")
                run.quit()

    def test_ctrl_c_ends_the_menus_and_the_field_at_once(self):
        for screen in ("author menu", "save field"):
            with self.subTest(screen=screen):
                run = self.run_in(screen)
                files = run.files()
                run.session.send("C-c")
                self.assertEqual(run.session.wait_exit(), 255)
                self.assertEqual(run.session.terminal_restored(), [])
                self.assertEqual(run.session.output_lines(), ["^C"])
                self.assertEqual(run.files(), files)

    def test_ctrl_c_ends_a_menu_while_the_terminal_is_too_small(self):
        # The size message holds keys back, but not Ctrl-Break: the menu is
        # waiting for a key, so the program ends at once.
        run = self.run_in("author menu")
        run.session.resize(60, 20)
        run.session.wait_until(lambda screen: size_message(60, 20) in message_text(screen), what="the size message")
        run.session.send("Down", "C-c")
        self.assertEqual(run.session.wait_exit(), 255)
        self.assertEqual(run.session.terminal_restored(), [])
        self.assertEqual(run.session.output_lines(), ["^C"])

    def test_resized_while_stopped(self):
        run = self.run_in("viewer", job_control=True)
        s = run.session
        before = s.settle()
        for width, height in ((70, 20), (100, 30)):
            s.kill(signal.SIGTSTP)
            s.wait_until(lambda _: s.program_state() == "T", what="the program stopped")
            s.resize(width, height)
            s.kill(signal.SIGCONT)
            if width < 80:
                s.wait_until(lambda screen: size_message(width, height) in message_text(screen),
                             what="the size message")
                s.resize(80, 25)
            run.expect_settled("the viewer after a stop at %d x %d" % (width, height))
        s.resize(80, 25)
        self.assertEqual(s.settle(), before)
        run.quit()

    def test_a_stopped_run_ends_on_sigterm_and_continue(self):
        # As a shell's "kill %1" does it.
        run = self.run_in("viewer", job_control=True)
        run.session.kill(signal.SIGTSTP)
        run.session.wait_until(lambda _: run.session.program_state() == "T", what="the program stopped")
        run.session.kill(signal.SIGTERM)
        run.session.kill(signal.SIGCONT)
        self.assertEqual(run.session.wait_exit(), 143)
        self.assertEqual(run.session.terminal_restored(), [])
        self.assertEqual(run.session.output_lines(), [])

    def test_ctrl_c_in_the_viewer_ends_the_program_after_esc(self):
        run = self.run_in("viewer")
        run.session.send("C-c")
        for key in ("Down", "C-Right"):
            run.send(key)
            run.grid.page(run.viewer.press(key))
            run.expect("%s after Ctrl+C" % key)
        self.assertFalse(run.session.exited())
        run.session.send_escape()
        self.assertEqual(run.session.wait_exit(), 255)
        self.assertEqual(run.session.terminal_restored(), [])
        self.assertEqual(run.session.output_lines(), ["^C"])

    def test_resizes_while_paging_leave_no_torn_frame(self):
        run = Run(self)
        run.to_viewer(1)
        s = run.session
        sizes = [(100, 30), (80, 25), (81, 26), (120, 40), (79, 25), (80, 25)]
        steps = ["NPage", "Down", "Down", "C-Right", "NPage", "Up", "Right", "C-NPage", "PPage", "Home",
                 "Down", "C-PPage", "NPage", "C-Left", "Down", "End", "NPage", "Up"]
        # The terminal changes size and SIGWINCH comes while the keys arrive.
        done = threading.Event()

        def resize_all_along():
            for n in itertools.count():
                if done.is_set():
                    return
                if n % 3 == 2:
                    s.kill(signal.SIGWINCH)
                else:
                    s.resize(*sizes[n % len(sizes)])

        resizer = threading.Thread(target=resize_all_along)
        resizer.start()
        try:
            for _ in range(4):
                for key in steps:
                    s.send(key)
                    run.viewer.press(key)
                    time.sleep(0.02)
        finally:
            done.set()
            resizer.join()
        s.resize(80, 25)
        run.grid.page(run.viewer)
        run.expect_settled("the page after the resizes (line %d at the top, offset %d)" % (
            run.viewer.top + 1, run.viewer.offset))
        run.quit()

if __name__ == "__main__":
    unittest.main()
