"""The terminal host in a real terminal: the first screen cell by cell, keys as
terminals send them, sizes, locales, and the terminal given back on every way out."""

import os
import signal
import subprocess
import unittest

from tmux_harness import Session, expected_style, program, work_folder

BANNER = " Tomeloom - a keyboard-driven browser of a science-fiction authors catalogue"
MAIN_HELP = " Esc - quit to WIN95  :-)"
MAIN_ENTRIES = ("Authors names", "Go top ", "Save last select ", "Quit")
SIZE_MESSAGE = ("Tomeloom needs a terminal of at least 80 x 24; this one is %d x %d. "
                "Please enlarge it, or press Ctrl+C to quit.")
VIEW_SIZE_MESSAGE = ("tomeloom-view needs a terminal of at least 40 x 10; this one is %d x %d. "
                     "Please enlarge it, or press Esc to quit.")
NO_TERMINAL = "%s needs a terminal: its standard input and output must both be one."


def main_menu_screen(selected=1):
    """The title screen with the main menu over it: 25 rows of 80 (glyph, attribute)."""
    grid = [[("▓", 0x17)] * 80 for _ in range(25)]

    def put(column, row, text, attribute):
        for i, glyph in enumerate(text):
            grid[row - 1][column - 1 + i] = (glyph, attribute)

    put(1, 1, BANNER.ljust(80), 0x70)
    put(1, 25, MAIN_HELP.ljust(80), 0x70)
    # The menu at column 10, row 6: four entries 17 wide, framed, shadowed
    # two columns to the right and one row below.
    x, y, width, rows = 10, 6, 17, 4
    put(x + 1, y + rows + 2, " " * (width + 2), 0x08)
    for r in range(y + 1, y + rows + 2):
        put(x + width + 1, r, "  ", 0x08)
    put(x - 1, y, "┌" + "─" * width + "┐", 0x7C)
    put(x - 1, y + rows + 1, "└" + "─" * width + "┘", 0x7C)
    for i, entry in enumerate(MAIN_ENTRIES, 1):
        put(x - 1, y + i, "│", 0x7C)
        put(x + width, y + i, "│", 0x7C)
        put(x, y + i, entry.ljust(width), 0x3E if i == selected else 0x70)
    return grid


def differences(screen, grid, colours=16):
    """Where the screen's top-left 80 x 25 differs from grid; [] when it does not."""
    found = []
    for r, row in enumerate(grid, 1):
        for c, (glyph, attribute) in enumerate(row, 1):
            cell = screen.cell(c, r)
            want = expected_style(attribute, colours)
            if cell.char != glyph or cell.style() != want:
                found.append("column %d row %d: %r %s, expected %r %s" % (c, r, cell.char, cell.style(), glyph, want))
    return found


def selected_entry(screen):
    for i in range(1, len(MAIN_ENTRIES) + 1):
        if screen.cell(10, 6 + i).style() == expected_style(0x3E):
            return i
    return None


def message_text(screen):
    return " ".join(screen.joined().split())


class TerminalTest(unittest.TestCase):
    def start(self, folder, **options):
        session = Session([program("tomeloom")], cwd=folder, **options)
        self.addCleanup(session.close)
        return session

    def assert_main_menu(self, screen, selected=1, colours=16):
        found = differences(screen, main_menu_screen(selected), colours)
        self.assertEqual(found[:8], [], "%d cells differ" % len(found))

    def assert_ends(self, session, exit_code, output):
        self.assertEqual(session.wait_exit(), exit_code)
        self.assertEqual(session.terminal_restored(), [])
        self.assertEqual(session.output_lines(), output)


class FirstScreen(TerminalTest):
    def test_every_cell_and_colour_on_16_and_8_colour_terminals(self):
        for term, colours in (("tmux-256color", 16), ("screen", 8)):
            with self.subTest(term=term), work_folder() as folder:
                s = self.start(folder, term=term)
                s.wait_for_text("Quit")
                self.assert_main_menu(s.settle(), colours=colours)
                self.assertFalse(s.cursor()[0], "the cursor shows")

    def test_without_a_utf8_locale_the_frames_are_still_lines(self):
        with work_folder() as folder:
            s = self.start(folder, locale=None)
            s.wait_for_text("Quit")
            self.assert_main_menu(s.settle())


class MenuKeys(TerminalTest):
    def test_down_up_ctrl_x_ctrl_e_move_the_highlight(self):
        steps = (("Down", 2), ("Down", 3), ("Up", 2), ("C-x", 3), ("C-x", 4), ("C-e", 3), ("Up", 2), ("Up", 1),
                 ("Up", 1))
        with work_folder() as folder:
            s = self.start(folder)
            s.wait_for_text("Quit")
            for key, selected in steps:
                s.send(key)
                s.wait_until(lambda screen: selected_entry(screen) == selected, what="entry %d lit" % selected)
                self.assert_main_menu(s.settle(), selected)

    def test_other_keys_arrive_whole_under_each_term(self):
        # The main menu acts on none of these: each clicks and changes
        # nothing. Sent in pieces, any of them would end the program by its
        # ESC; what the keys decode to is tested on a pseudo-terminal.
        keys = ("Home", "End", "C-PPage", "C-NPage", "C-Left", "C-Right", "PPage", "NPage", "IC", "DC",
                "F1", "F2", "F3", "F4", "F5", "M-F1", "Left", "Right", "BSpace", "Tab")
        other_terminals = ("1b 5b 48", "1b 4f 46", "1b 5b 37 7e", "1b 5b 5b 41", "1b 5b 31 31 7e", "1b 5b 35 5e")
        for term in ("tmux-256color", "screen-256color", "xterm-256color"):
            with self.subTest(term=term), work_folder() as folder:
                s = self.start(folder, term=term)
                s.wait_for_text("Quit")
                # Compared with itself: under xterm-256color the host clears
                # blanks by erasing in colour, which capture-pane omits.
                before = s.settle()
                s.send(*keys)
                for sequence in other_terminals:
                    s.send_hex(sequence)
                self.assertEqual(s.settle().joined(), before.joined())
                self.assertEqual(s.capture(), before)
                self.assertFalse(s.exited())
                s.send("Down")
                self.assertEqual(selected_entry(s.wait_until(lambda screen: selected_entry(screen) == 2)), 2)
                s.send("Escape")
                self.assert_ends(s, 0, [])


class Bell(TerminalTest):
    def test_refused_keys_ring_the_bell_once_and_clicks_are_silent(self):
        # (keys, the text to wait for after them, bells they ring)
        steps = ((["a"], None, 1),                          # the main menu takes no "a"
                 (["Down", "Up"], None, 0),                 # moves only click
                 (["Down", "Down", "Enter"], None, 1),      # nothing to save yet
                 (["Up", "Up", "Enter"], "Enter - Author lists", 0),
                 (["F4", "Tab"], None, 2),
                 (["Down", "Enter"], "Esc-return", 0),
                 (["a", "F4"], None, 0),                    # the viewer ignores keys silently
                 (["Escape"], "Authors names", 0),
                 (["Down", "Down", "Enter"], "*.TXT", 0),
                 (["ß", "µ", "α", "Up"], None, 4),          # code page 437 225, 230, 224; a control code
                 (["x", "Left", "Home", "BSpace"], None, 0),  # taken, and Backspace at the start is silent
                 (["Enter"], "Error", 0),                   # the end of the edit clicks; the "*" fails the save
                 (["x"], "Authors names", 0))
        with work_folder() as folder:
            s = self.start(folder, record=True)
            s.wait_for_text("Quit")
            for keys, text, _ in steps:
                for key in keys:
                    if len(key) == 1 and not key.isascii():
                        s.send_text(key)
                    else:
                        s.send(key)
                if text is not None:
                    s.wait_for_text(text)
                s.settle()
            s.send("Escape")
            self.assertEqual(s.wait_exit(), 0)
            self.assertEqual(s.recorded_output().count(b"\x07"), sum(bells for _, _, bells in steps))


class WaysOut(TerminalTest):
    def test_esc_quit_and_alt_x_end_with_zero(self):
        for keys in (["Escape"], ["Down", "Down", "Down", "Enter"], ["M-x"]):
            with self.subTest(keys=keys), work_folder() as folder:
                s = self.start(folder)
                s.wait_for_text("Quit")
                s.send(*keys)
                self.assert_ends(s, 0, [])

    def test_ctrl_c_ends_with_255_and_prints_the_break(self):
        with work_folder() as folder:
            s = self.start(folder)
            s.wait_for_text("Quit")
            s.send("C-c")
            self.assert_ends(s, 255, ["^C"])

    def test_without_the_catalogue_the_terminal_is_never_taken_over(self):
        with work_folder(with_catalogue=False) as folder:
            s = self.start(folder, record=True)
            self.assert_ends(s, 1, ["SF.TXT missing"])
            # Not a byte of terminal control: no alternate screen, no keypad mode.
            self.assertEqual(s.recorded_output(), b"SF.TXT missing\r\n")

    def test_without_a_terminal_the_message_goes_to_standard_error_and_names_the_program(self):
        # As in "tomeloom > out.txt", where the message must not vanish into the file.
        # tomeloom-view copies its file to an output that is no terminal: its
        # output here is one, its input not.
        with work_folder() as folder:
            leader, follower = os.openpty()
            self.addCleanup(os.close, leader)
            self.addCleanup(os.close, follower)
            for command, name, output in (([program("tomeloom")], "Tomeloom", subprocess.PIPE),
                                          ([program("tomeloom-view"), "sf.txt"], "tomeloom-view", follower)):
                with self.subTest(program=name):
                    done = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, stdout=output,
                                          stderr=subprocess.PIPE, timeout=10)
                    self.assertEqual(done.returncode, 126)
                    self.assertIn(done.stdout, (b"", None))
                    self.assertEqual(done.stderr.decode(), NO_TERMINAL % name + "\n")

    def test_a_terminal_that_cannot_place_the_cursor_gets_a_plain_message(self):
        with work_folder() as folder:
            s = self.start(folder, term="dumb")
            self.assert_ends(s, 126, ["Tomeloom cannot use this terminal: TERM=dumb cannot place the cursor."])

    def test_signals_end_the_run_and_give_the_terminal_back(self):
        for signal_number, exit_code in ((signal.SIGTERM, 143), (signal.SIGHUP, 129), (signal.SIGINT, 130)):
            with self.subTest(signal=signal_number.name), work_folder() as folder:
                s = self.start(folder)
                s.wait_for_text("Quit")
                s.settle()
                s.kill(signal_number)
                self.assert_ends(s, exit_code, [])

    def test_a_crash_still_gives_the_terminal_back(self):
        with work_folder() as folder:
            s = self.start(folder)
            s.wait_for_text("Quit")
            s.settle()
            s.kill(signal.SIGSEGV)
            self.assertEqual(s.wait_exit(), 128 + signal.SIGSEGV)
            self.assertEqual(s.terminal_restored(), [])

    def test_stopped_from_outside_it_gives_the_terminal_back_and_repaints_on_continue(self):
        with work_folder() as folder:
            s = self.start(folder, job_control=True)
            s.wait_for_text("Quit")
            s.settle()
            s.kill(signal.SIGTSTP)
            s.wait_until(lambda screen: s.pane_flags()["alternate_on"] == 0, what="the shell's screen")
            s.wait_until(lambda screen: s.program_state() == "T", what="the program stopped")
            self.assertEqual(s.pane_flags()["cursor_flag"], 1)
            s.kill(signal.SIGCONT)
            s.wait_until(lambda screen: s.pane_flags()["alternate_on"] == 1, what="the program's screen")
            self.assert_main_menu(s.settle())
            s.send("Down")
            s.wait_until(lambda screen: selected_entry(screen) == 2)
            s.send("Escape")
            self.assert_ends(s, 0, [])


# What other programs write to the same terminal: an error line, a job's
# output in colour, the cursor moved.
OTHER_OUTPUT = "\x1b[3;5Hgrep: notes.txt: No such file\r\n\x1b[41m[1]+ Done  make\x1b[0m\r\n"
NO_ALTERNATE_SCREEN = ("linux", "vt100", "vt220", "ansi")


class Repair(TerminalTest):
    def overwrite_and_repaint(self, s, key="C-l"):
        """Writes over the screen from outside; key brings back what was shown."""
        before = s.settle()
        cursor = s.cursor()
        s.write_to_terminal(OTHER_OUTPUT)
        s.wait_for_text("No such file")
        s.send(key)
        self.assertEqual(s.settle(), before)
        if cursor[0]:  # a hidden cursor is left where it is
            self.assertEqual(s.cursor(), cursor)

    def test_ctrl_l_repaints_the_menus_the_field_and_the_viewer_and_does_nothing_else(self):
        # (keys to the place, a text it shows)
        places = (([], "Quit"), (["Enter"], "Enter - Author lists"), (["Down", "Enter"], "Esc-return"),
                  (["Escape", "Down", "Down", "Enter"], "*.TXT"), (["Right", "a"], "*a.TXT"))
        with work_folder() as folder:
            s = self.start(folder, record=True)
            for keys, text in places:
                with self.subTest(place=text):
                    s.send(*keys)
                    s.wait_for_text(text)
                    self.overwrite_and_repaint(s)
            s.send("Enter")  # "*a.TXT" cannot be used
            s.wait_for_text("Error")
            s.send("x")
            s.wait_for_text("Authors names")
            s.settle()
            s.send("Escape")
            self.assertEqual(s.wait_exit(), 0)
            self.assertEqual(s.recorded_output().count(b"\x07"), 0)

    def test_continued_after_sigstop_it_takes_the_terminal_again_from_a_shell(self):
        with work_folder() as folder:
            s = self.start(folder)
            s.wait_for_text("Quit")
            s.settle()
            s.kill(signal.SIGSTOP)
            s.wait_until(lambda screen: s.program_state() == "T", what="the program stopped")
            # A shell meanwhile: its own modes, its lines over the screen.
            s.set_terminal_modes("sane")
            s.write_to_terminal("\r\n[1]+  Stopped    tomeloom\r\n$ fg\r\ntomeloom\r\n")
            s.wait_for_text("Stopped")
            s.kill(signal.SIGCONT)
            s.wait_until(lambda screen: not differences(screen, main_menu_screen()), what="the menu repainted")
            modes = s.terminal_modes()
            self.assertTrue({"-echo", "-icanon", "-isig"} <= modes, sorted(modes))
            s.send("Down")
            s.wait_until(lambda screen: selected_entry(screen) == 2)
            self.assert_main_menu(s.settle(), selected=2)
            s.send("Escape")
            self.assert_ends(s, 0, [])

    def test_ctrl_z_suspends_both_programs_as_the_stop_signal_does(self):
        for command, text in (([program("tomeloom")], "Quit"), ([program("tomeloom-view"), "sf.txt"], "Esc-return")):
            with self.subTest(program=command[0]), work_folder() as folder:
                s = Session(command, cwd=folder, job_control=True)
                self.addCleanup(s.close)
                s.wait_for_text(text)
                before = s.settle()
                s.send("C-z")
                s.wait_until(lambda screen: s.program_state() == "T", what="the program stopped")
                flags = s.pane_flags()
                self.assertEqual((flags["alternate_on"], flags["cursor_flag"]), (0, 1))
                self.assertIn("echo", s.terminal_modes())
                s.kill(signal.SIGCONT)
                s.wait_until(lambda screen: screen == before, what="the screen repainted")
                s.send("Escape")
                self.assert_ends(s, 0, [])

    def test_without_an_alternate_screen_both_programs_leave_it_clear(self):
        for term in NO_ALTERNATE_SCREEN:
            for command, text in (([program("tomeloom")], "Quit"),
                                  ([program("tomeloom-view"), "sf.txt"], "Esc-return")):
                with self.subTest(term=term, program=command[0]), work_folder() as folder:
                    s = Session(command, cwd=folder, term=term)
                    self.addCleanup(s.close)
                    s.wait_for_text(text)
                    s.settle()
                    s.send("Escape")
                    self.assertEqual(s.wait_exit(), 0)
                    self.assertEqual(s.terminal_restored(), [])
                    self.assertEqual([line for line in s.capture().lines() if line.strip()], [])
                    self.assertEqual(s.cursor(), (True, 1, 1))

    def test_xterm_256color_inside_tmux_shows_every_background(self):
        # The banner's last cells at 80 x 25; the help line on the last row at 80 x 24.
        for height in (25, 24):
            with self.subTest(height=height), work_folder() as folder:
                s = self.start(folder, term="xterm-256color", height=height)
                s.wait_for_text("Quit")
                grid = main_menu_screen()[25 - height:]
                found = differences(s.settle(), grid)
                self.assertEqual(found[:8], [], "%d cells differ" % len(found))


class Sizes(TerminalTest):
    def test_a_small_terminal_waits_for_the_size_and_keeps_the_keys(self):
        with work_folder() as folder:
            s = self.start(folder, height=23)
            s.wait_until(lambda screen: SIZE_MESSAGE % (80, 23) in message_text(screen), what="the size message")
            s.send("Down", "Down", "Up")  # kept while the message is up
            s.settle()
            s.resize(80, 25)
            s.wait_for_text("Quit")
            self.assert_main_menu(s.settle(), selected=2)
            s.resize(70, 20)
            s.wait_until(lambda screen: SIZE_MESSAGE % (70, 20) in message_text(screen), what="the size message")
            s.resize(80, 25)
            s.wait_for_text("Quit")
            self.assert_main_menu(s.settle(), selected=2)
            s.send("Escape")
            self.assert_ends(s, 0, [])

    def test_exported_lines_and_columns_do_not_hide_the_real_size(self):
        with work_folder() as folder:
            s = self.start(folder, height=23, env={"LINES": "30", "COLUMNS": "100"})
            s.wait_until(lambda screen: SIZE_MESSAGE % (80, 23) in message_text(screen), what="the size message")
            s.resize(80, 25)
            s.wait_for_text("Quit")
            self.assert_main_menu(s.settle())

    def test_the_ways_out_work_at_once_while_the_terminal_is_too_small(self):
        # Both programs wait for a key that the size message holds back; in
        # tomeloom's viewer Ctrl+C would otherwise wait for Esc, and Esc too
        # is held back.
        view = [program("tomeloom-view"), "sf.txt"]
        cases = (("tomeloom in the viewer", [program("tomeloom")], ["Enter", "Enter"], SIZE_MESSAGE, (70, 20), "C-c",
                  255, ["^C"]),
                 ("tomeloom-view, Esc", view, [], VIEW_SIZE_MESSAGE, (39, 20), "Escape", 0, []),
                 ("tomeloom-view, q", view, [], VIEW_SIZE_MESSAGE, (70, 9), "q", 0, []),
                 ("tomeloom-view, Ctrl+C does nothing", view, [], VIEW_SIZE_MESSAGE, (30, 8), ("C-c", "q"), 0, []))
        for name, command, keys, message, size, key, exit_code, output in cases:
            with self.subTest(name), work_folder() as folder:
                s = Session(command, cwd=folder)
                self.addCleanup(s.close)
                s.wait_for_text("Esc")
                for step in keys:
                    s.send(step)
                    s.settle()
                s.wait_for_text("Esc-return")
                s.resize(*size)
                s.wait_until(lambda screen: message % size in message_text(screen), what="the size message")
                *before, last = key if isinstance(key, tuple) else (key,)
                for step in before:
                    s.send(step)
                    s.settle()
                    self.assertIsNotNone(s.program_pid(), "%s ended the program" % step)
                s.send(last)
                self.assert_ends(s, exit_code, output)

    def test_a_resize_while_running_repaints_exactly(self):
        with work_folder() as folder:
            s = self.start(folder)
            s.wait_for_text("Quit")
            s.settle()
            s.resize(100, 30)
            screen = s.settle()
            self.assert_main_menu(screen)
            blank = expected_style(0x07)
            outside = [(c, r) for r in range(1, 31) for c in range(1, 101) if r > 25 or c > 80]
            wrong = [(c, r, screen.cell(c, r)) for c, r in outside
                     if screen.cell(c, r).char != " " or screen.cell(c, r).style() != blank]
            self.assertEqual(wrong[:5], [])
            s.resize(80, 25)
            self.assert_main_menu(s.settle())


if __name__ == "__main__":
    unittest.main()
