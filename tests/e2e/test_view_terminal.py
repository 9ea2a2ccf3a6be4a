"""tomeloom-view on the whole terminal: the frame, the page, the bar and the help
line at several sizes; a resize while paging keeps the page's first line;
standard input shown from a pipe that writes slowly, while it writes; the
mouse wheel; and what happens without a FILE or without a terminal for the
keys."""

import os
import signal
import subprocess
import threading
import time
import unittest

from tmux_harness import Session, expected_style, program, view_help_row, work_folder

LINES = 3000
FILLER = "abcdefghij" * 25


def line(number):
    return "L%07d %s" % (number, FILLER)  # 259 characters: wider than the rows of most sizes here


def top_line(screen):
    """The number of the line on the page's first row."""
    text = screen.text(2, 2, 9)
    return int(text[1:]) if text.startswith("L") and text[1:].isdigit() else None


def wheel(notch_down, column=10, row=10):
    """A wheel notch as an xterm reports it in SGR form."""
    return " ".join("%02x" % b for b in b"\x1b[<%d;%d;%dM" % (65 if notch_down else 64, column, row))


class ViewOnTheWholeTerminal(unittest.TestCase):
    def setUp(self):
        self.folder = self.enterContext(work_folder(with_catalogue=False))
        with open(os.path.join(self.folder, "big.txt"), "w", newline="") as f:
            for n in range(1, LINES + 1):
                f.write(line(n) + "\r\n")

    def start(self, width, height, *options):
        s = self.enterContext(Session([program("tomeloom-view"), *options, "big.txt"], cwd=self.folder, width=width,
                                      height=height))
        s.wait_for_text("L0000001")
        return s

    def expect_layout(self, screen, width, height, top):
        """The frame, its title, the page from line top, the bar and the help line."""
        title = "big.txt".ljust(38)[:width - 9]
        self.assertEqual(screen.text(1), "╔══════" + title + "═" * (width - 8 - len(title)) + "╗")
        self.assertEqual(screen.cell(8, 1).style(), expected_style(0x1C))
        self.assertEqual(screen.cell(1, 1).style(), expected_style(0x1F))
        for row in range(2, height - 1):
            where = "row %d at %d x %d" % (row, width, height)
            self.assertEqual(screen.text(row, 1, 1) + screen.text(row, width, width), "║║", where)
            self.assertEqual(screen.text(row, 2, width - 1), line(top + row - 2).ljust(width - 2)[:width - 2], where)
        self.assertEqual(screen.cell(width, height // 2).style(), expected_style(0x1F))
        self.assertEqual(screen.cell(2, 2).style(), expected_style(0x1E))
        bar = screen.text(height - 1)
        self.assertEqual(bar[0] + bar[-1], "╚╝")
        self.assertEqual(len(bar), width)
        self.assertEqual(sorted(set(bar[1:-1])), ["░", "▓"])
        self.assertEqual(bar[1:-1].count("░"), 1)
        self.assertEqual(screen.cell(2, height - 1).style(), expected_style(0x70))
        self.assertEqual(screen.text(height), view_help_row(width))
        self.assertEqual(screen.cell(1, height).style(), expected_style(0x70))

    def wait_top(self, s, top):
        return s.wait_until(lambda screen: top_line(screen) == top, what="line %d at the top" % top)

    def test_the_frame_fills_the_terminal_at_each_size(self):
        # 300 x 100 is past what a byte holds, as a wide terminal is.
        for width, height in ((80, 25), (120, 40), (40, 10), (300, 100)):
            with self.subTest(size=(width, height)):
                s = self.start(width, height)
                screen = s.settle()
                self.expect_layout(screen, width, height, 1)
                self.assertEqual(screen.text(height - 1, 2, 2), "░")
                self.assertEqual(s.cursor()[1:], (2, height - 1))
                # A page is the window's height, and the last full page ends the file.
                s.send("NPage")
                self.expect_layout(self.wait_top(s, height - 2), width, height, height - 2)
                s.send("C-NPage")
                self.expect_layout(self.wait_top(s, LINES - height + 4), width, height, LINES - height + 4)
                s.send_text("q")
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(s.terminal_restored(), [])

    def test_ctrl_l_r_and_capital_r_repaint_over_other_output(self):
        # Also with the search prompt open, where r and R are text and Ctrl+L still repaints.
        s = self.start(80, 25)
        s.send("NPage")
        self.wait_top(s, 23)
        for n, (keys, key) in enumerate((([], "C-l"), ([], "r"), ([], "R"), (["/", "L000003"], "C-l"))):
            with self.subTest(key=key, before=keys):
                s.send(*keys)
                before = s.settle()
                s.write_to_terminal("\x1b[5;%dHcat: notes.txt: No such file\r\n\x1b[42mdone\x1b[0m\r\n" % (3 + n))
                s.wait_for_text("No such file")
                s.send(key)
                self.assertEqual(s.settle(), before)
        s.send("Enter")  # the search goes on with what was typed
        self.wait_top(s, 30)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_xterm_256color_inside_tmux_shows_the_help_lines_background(self):
        s = self.enterContext(Session([program("tomeloom-view"), "big.txt"], cwd=self.folder,
                                      term="xterm-256color"))
        s.wait_for_text("L0000001")
        self.expect_layout(s.settle(), 80, 25, 1)
        screen = s.settle()
        wrong = [c for c in range(1, 81) if screen.cell(c, 25).style() != expected_style(0x70)]
        self.assertEqual(wrong, [])

    def test_a_resize_keeps_the_page_top(self):
        s = self.start(80, 25)
        s.send("NPage", "NPage")
        self.wait_top(s, 45)
        for width, height in ((120, 40), (50, 12), (200, 60)):
            with self.subTest(size=(width, height)):
                s.resize(width, height)
                screen = s.wait_until(lambda sc: sc.text(height - 1)[-1:] == "╝" and top_line(sc) == 45,
                                      what="the page laid out at %d x %d" % (width, height))
                self.expect_layout(s.settle(), width, height, 45)
        # The keys go on at the new size: a page is now 57 lines.
        s.send("NPage")
        self.expect_layout(self.wait_top(s, 102), 200, 60, 102)
        # Too small, then back: the page comes back where it was.
        s.resize(30, 8)
        s.wait_for_text("at least 40 x 10")
        s.resize(80, 25)
        s.wait_until(lambda sc: sc.text(24)[-1:] == "╝", what="the page at 80 x 25")
        self.expect_layout(s.settle(), 80, 25, 102)
        s.send("Down")
        self.expect_layout(self.wait_top(s, 103), 80, 25, 103)
        s.send_escape()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.terminal_restored(), [])

    def test_keys_and_the_way_out_hold_under_a_storm_of_signals(self):
        # The key wait reads the terminal alone, and a handler ends a read it
        # comes just before by pointing the descriptor elsewhere: a storm of
        # resize signals at every moment of the waits must neither lose a key
        # nor leave the read pointed away (which reads as a terminal gone).
        s = self.start(80, 25)
        pid = s.program_pid()
        stop = threading.Event()
        sent = [0]

        def storm():
            while not stop.is_set():
                os.kill(pid, signal.SIGWINCH)
                sent[0] += 1

        thread = threading.Thread(target=storm)
        thread.start()
        try:
            for _ in range(40):
                s.send("Down")
            self.wait_top(s, 41)
        finally:
            stop.set()
            thread.join()
        self.assertGreater(sent[0], 1000)
        s.send("Down")
        self.expect_layout(self.wait_top(s, 42), 80, 25, 42)
        s.kill(signal.SIGTERM)
        self.assertEqual(s.wait_exit(), 143)
        self.assertEqual(s.terminal_restored(), [])

    def test_the_mouse_is_the_terminals_unless_asked_for(self):
        # Without --mouse nothing is reported, so the terminal selects and scrolls as anywhere.
        s = self.start(80, 25)
        s.settle()
        flags = s.pane_flags()
        self.assertEqual([flags[name] for name in ("mouse_any_flag", "mouse_sgr_flag", "mouse_standard_flag")],
                         [0, 0, 0])
        s.send_text("q")
        self.assertEqual(s.wait_exit(), 0)
        # --mouse: the buttons and the wheel only, never the pointer's moves.
        s = self.start(80, 25, "--mouse")
        s.settle()
        flags = s.pane_flags()
        self.assertEqual([flags[name] for name in ("mouse_sgr_flag", "mouse_standard_flag", "mouse_button_flag",
                                                   "mouse_all_flag")], [1, 1, 0, 0])
        s.send_text("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.terminal_restored(), [])

    def test_the_wheel_moves_three_lines_a_notch(self):
        s = self.start(80, 25, "--mouse")
        s.settle()
        self.assertEqual(s.pane_flags()["mouse_sgr_flag"], 1)
        s.send_hex(wheel(True))
        self.wait_top(s, 4)
        s.send_hex(wheel(True, 200, 60))  # wherever the pointer is
        s.send_hex(wheel(True))
        self.wait_top(s, 10)
        s.send_hex(wheel(False))
        self.wait_top(s, 7)
        s.send_hex("1b 5b 4d %02x 2a 2a" % (32 + 65))  # the old form of the report
        self.wait_top(s, 10)
        s.send_hex("1b 5b 3c 30 3b 35 3b 35 4d 1b 5b 3c 30 3b 35 3b 35 6d")  # a click: nothing
        s.send_hex(wheel(False))
        screen = self.wait_top(s, 7)
        self.expect_layout(screen, 80, 25, 7)
        # At the end and at the start the wheel goes no further.
        s.send("C-NPage")
        self.wait_top(s, LINES - 21)
        s.send_hex(wheel(True))
        s.send("Up")
        self.wait_top(s, LINES - 22)
        s.send_text("g")
        self.wait_top(s, 1)
        s.send_hex(wheel(False))
        s.send("Down")
        self.wait_top(s, 2)
        s.send_text("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.terminal_restored(), [])

    def test_every_way_out_switches_the_mouse_off(self):
        for signal_number in (signal.SIGTERM, signal.SIGHUP, signal.SIGSEGV):
            with self.subTest(signal=signal_number.name):
                with Session([program("tomeloom-view"), "--mouse", "big.txt"], cwd=self.folder) as s:
                    s.wait_for_text("L0000001")
                    s.settle()
                    self.assertEqual(s.pane_flags()["mouse_sgr_flag"], 1)
                    s.kill(signal_number)
                    self.assertEqual(s.wait_exit(), 128 + signal_number)
                    self.assertEqual(s.terminal_restored(), [])
        # Stopped, the shell gets the terminal without it; continued, it is on again.
        with Session([program("tomeloom-view"), "--mouse", "big.txt"], cwd=self.folder, job_control=True) as s:
            s.wait_for_text("L0000001")
            s.settle()
            s.kill(signal.SIGTSTP)
            s.wait_until(lambda _: s.program_state() == "T", what="the program stopped")
            self.assertEqual((s.pane_flags()["mouse_any_flag"], s.pane_flags()["mouse_sgr_flag"]), (0, 0))
            s.kill(signal.SIGCONT)
            s.wait_until(lambda _: s.pane_flags()["mouse_sgr_flag"] == 1, what="the mouse reported again")
            s.send_hex(wheel(True))
            self.wait_top(s, 4)
            s.send_text("q")
            self.assertEqual(s.wait_exit(), 0)
            self.assertEqual(s.terminal_restored(), [])


class ViewStandardInput(unittest.TestCase):
    """A FIFO stands for the pipe, so that the test writes its lines when it
    wants and the pane's program is tomeloom-view itself."""

    def setUp(self):
        self.folder = self.enterContext(work_folder(with_catalogue=False))
        self.fifo = os.path.join(self.folder, "pipe")
        os.mkfifo(self.fifo)
        self.writer = None

    def start(self, env=None):
        s = self.enterContext(Session(["sh", "-c", 'exec "$0" --frame < pipe', program("tomeloom-view")],
                                      cwd=self.folder, env=env))
        opened = []
        opener = threading.Thread(target=lambda: opened.append(open(self.fifo, "wb", buffering=0)))
        opener.start()
        opener.join(10)
        self.assertTrue(opened, "the program never opened the pipe")
        self.writer = opened[0]
        self.addCleanup(self.close_writer)
        return s

    def close_writer(self):
        if self.writer is not None and not self.writer.closed:
            try:
                self.writer.close()
            except BrokenPipeError:
                pass

    def write(self, first, last):
        self.writer.write(b"".join(b"line %d\n" % n for n in range(first, last + 1)))

    def page(self, screen):
        return [screen.text(row, 2, 79).rstrip() for row in range(2, 24)]

    def expect_lines(self, screen, first, last):
        self.assertEqual(self.page(screen), ["line %d" % n for n in range(first, last + 1)] +
                         [""] * (22 - (last - first + 1)))

    def test_a_slow_pipe_is_shown_as_it_comes(self):
        s = self.start()
        screen = s.wait_until(lambda sc: sc.text(24)[-1:] == "╝", what="the empty frame")
        self.assertEqual(screen.text(1, 8, 21), "standard input")
        self.write(1, 10)
        self.expect_lines(s.wait_for_text("line 10"), 1, 10)
        # The page fills as more comes, with no key pressed.
        self.write(11, 100)
        self.expect_lines(s.wait_for_text("line 22"), 1, 22)
        # Ctrl+PgDn reads on to the pipe's end, which has not come: Esc stops
        # it at the end of what has.
        s.send("C-NPage")
        s.wait_for_text("0 MB read    Esc stops")
        s.send_escape()
        self.expect_lines(s.wait_for_text("line 100"), 79, 100)
        self.write(101, 300)
        time.sleep(0.2)
        s.send("Down")  # the page reached the end before, and more has come
        self.expect_lines(s.wait_until(lambda sc: sc.text(2, 2, 8) == "line 80", what="one line on"), 80, 101)
        s.send("C-NPage")
        s.wait_for_text("0 MB read    Esc stops")
        s.send("C-c")
        self.expect_lines(s.wait_for_text("line 300"), 279, 300)
        s.send_text("?line 150")
        s.wait_until(lambda sc: sc.text(25).startswith("?line 150"), what="the prompt")
        s.send("Enter")
        self.expect_lines(s.wait_until(lambda sc: sc.text(2, 2, 9) == "line 150", what="the match"), 150, 171)
        self.write(301, 310)
        self.writer.close()  # the input's end changes nothing on the screen
        s.send_text("G")  # and the end is there at once
        self.expect_lines(s.wait_for_text("line 310"), 289, 310)
        s.send_text("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.terminal_restored(), [])

    def test_the_first_page_shows_at_once_while_the_pipe_stays_open(self):
        s = self.start()
        s.wait_until(lambda sc: sc.text(24)[-1:] == "╝", what="the empty frame")
        self.write(1, 100)
        written = time.monotonic()
        screen = s.wait_for_text("line 22")
        # Generous: the measured figure is bench/compare-pagers's.
        self.assertLess(time.monotonic() - written, 2.0)
        self.expect_lines(screen, 1, 22)
        s.send_escape()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.terminal_restored(), [])

    def test_no_room_for_the_input_gets_a_message(self):
        with open(os.path.join(self.folder, "plain"), "w") as f:
            f.write("x")
        # A folder that exists but takes no file (procfs) is told from one that is not there.
        for folder, why in ((os.path.join(self.folder, "none"), "No such file or directory"),
                            ("/proc", "a folder in which no file can be made"),
                            (os.path.join(self.folder, "plain"), "not a folder")):
            with self.subTest(folder=folder):
                s = self.enterContext(Session(["sh", "-c", 'echo x | exec "$0"', program("tomeloom-view")],
                                              cwd=self.folder, env={"TMPDIR": folder}))
                self.assertEqual(s.wait_exit(), 1)
                self.assertEqual(s.terminal_restored(), [])
                self.assertIn("tomeloom-view: no room to keep standard input: %s: %s" % (folder, why),
                              s.output_lines())


    def test_a_file_that_cannot_grow_keeps_what_came(self):
        # A file-size limit stands for a full disk: the copy stops where it
        # met it, and what came before stays shown.
        data = b"".join(b"%d\n" % n for n in range(1, 100001))
        s = self.enterContext(Session(["sh", "-c", 'ulimit -f 8; seq 1 100000 | exec "$0" --frame', program("tomeloom-view")],
                                      cwd=self.folder))
        s.wait_for_text("22")
        s.send("C-NPage")
        screen = s.settle()
        s.send_text("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.terminal_restored(), [])
        lines = [text for text in s.output_lines() if "could be kept" in text]
        self.assertEqual(len(lines), 1, s.output_lines())
        kept = int(lines[0].split("only the first ")[1].split(" ")[0])
        self.assertEqual(lines[0], "tomeloom-view: only the first %d bytes of standard input could be kept: "
                                   "File too large" % kept)
        self.assertTrue(0 < kept < len(data))
        last = data[:kept].decode().rstrip("\n").split("\n")[-1]
        self.assertEqual(screen.text(23, 2, 79).rstrip(), last)


class ViewWithoutAFile(unittest.TestCase):
    def test_a_terminal_on_standard_input_gets_the_usage(self):
        for args in ([], ["-"]):
            with self.subTest(args=args), work_folder(with_catalogue=False) as folder:
                with Session([program("tomeloom-view"), *args], cwd=folder) as s:
                    self.assertEqual(s.wait_exit(), 2)
                    self.assertEqual(s.terminal_restored(), [])
                    self.assertIn("usage: tomeloom-view FILE...", s.output_lines())

    def test_a_file_on_standard_input_is_shown_as_it_is(self):
        with work_folder(with_catalogue=False) as folder:
            with open(os.path.join(folder, "given.txt"), "w", newline="") as f:
                f.write("".join("entry %d\r\n" % n for n in range(1, 501)))
            with Session(["sh", "-c", 'exec "$0" --frame - < given.txt', program("tomeloom-view")], cwd=folder) as s:
                screen = s.wait_for_text("entry 22")
                self.assertEqual(screen.text(1, 8, 21), "standard input")
                s.send("C-NPage")
                s.wait_for_text("entry 500")
                s.send_escape()
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(s.terminal_restored(), [])

    def test_text_not_readable_in_place_is_shown_by_name_and_on_standard_input(self):
        # A size that reads 0 (procfs) and UTF-16 with its byte order mark.
        with open("/proc/version") as f:
            version = f.read().splitlines()[0][:78]
        text = "Hello UTF-16 world\r\nsecond line\r\n"
        utf16 = ["Hello UTF-16 world", "second line"]
        with work_folder(with_catalogue=False) as folder:
            with open(os.path.join(folder, "le.txt"), "wb") as f:
                f.write(b"\xff\xfe" + text.encode("utf-16-le"))
            with open(os.path.join(folder, "be.txt"), "wb") as f:
                f.write(b"\xfe\xff" + text.encode("utf-16-be"))
            for path, lines in (("/proc/version", [version]), ("le.txt", utf16), ("be.txt", utf16)):
                for by_name in (True, False):
                    command = ([program("tomeloom-view"), path] if by_name else
                               ["sh", "-c", 'exec "$0" --frame < "$1"', program("tomeloom-view"), path])
                    with self.subTest(path=path, by_name=by_name), Session(command, cwd=folder) as s:
                        screen = s.wait_for_text(lines[0][:12])
                        self.assertEqual(screen.text(1, 8, 45), (path if by_name else "standard input").ljust(38))
                        self.assertEqual([screen.text(row, 2, 79).rstrip() for row in range(2, 2 + len(lines) + 1)],
                                         lines + [""])
                        self.assertEqual(screen.cell(2, 2).style(), expected_style(0x1E))
                        s.send_text("q")
                        self.assertEqual(s.wait_exit(), 0)
                        self.assertEqual(s.terminal_restored(), [])

    def test_no_terminal_for_the_keys(self):
        # A terminal on standard output, but none to control: a session of its own.
        leader, follower = os.openpty()
        try:
            done = subprocess.run([program("tomeloom-view")], input=b"some text\n", stdout=follower,
                                  stderr=subprocess.PIPE, timeout=30, start_new_session=True)
        finally:
            os.close(follower)
            os.close(leader)
        self.assertEqual(done.returncode, 126)
        self.assertTrue(done.stderr.decode().startswith("tomeloom-view: the keys must come from a terminal: /dev/tty"),
                        done.stderr)


class ViewIntoAFileOrPipe(unittest.TestCase):
    """Standard output no terminal: the input comes out as it went in, as cat gives it."""

    TEXT = (b"plain line\r\n\x1b]2;title\x07\x1b[2J\x1b[31mred\x1b[m \xff\xfe\x00 caf\xc3\xa9 \xe6\x9d\xb1\n" +
            b"".join(b"row %d\n" % n for n in range(1, 5001)) + b"no line end")

    def setUp(self):
        self.folder = self.enterContext(work_folder(with_catalogue=False))
        for name, data in (("text.txt", self.TEXT), ("utf16.txt", b"\xff\xfea\x00b\x00"), ("empty.txt", b"")):
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(data)
        os.mkdir(os.path.join(self.folder, "folder"))

    def run_view(self, args, stdin=subprocess.DEVNULL, input=None):
        return subprocess.run([program("tomeloom-view"), *args], cwd=self.folder,
                              **({"input": input} if input is not None else {"stdin": stdin}),
                              capture_output=True, timeout=30, start_new_session=True)

    def test_every_input_is_copied_unchanged(self):
        with open("/proc/version", "rb") as f:
            version = f.read()
        for name, data in (("text.txt", self.TEXT), ("utf16.txt", b"\xff\xfea\x00b\x00"), ("empty.txt", b""),
                           ("/proc/version", version)):
            for how in ("name", "redirect", "pipe"):
                with self.subTest(name=name, how=how):
                    if how == "name":
                        done = self.run_view([name])
                    elif how == "redirect":
                        with open(os.path.join(self.folder, name), "rb") as f:
                            done = self.run_view(["-"], stdin=f)
                    else:
                        done = self.run_view([], input=data)
                    self.assertEqual((done.returncode, done.stderr), (0, b""))
                    self.assertEqual(done.stdout, data)

    def test_what_cannot_be_read_gets_its_message(self):
        for args, stdin, message in ((["folder"], subprocess.DEVNULL, "cannot open 'folder': Is a directory"),
                                     (["none.txt"], subprocess.DEVNULL,
                                      "cannot open 'none.txt': No such file or directory")):
            with self.subTest(args=args):
                done = self.run_view(args, stdin=stdin)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.stderr.decode(), "tomeloom-view: %s\n" % message)
        folder = os.open(self.folder, os.O_RDONLY)
        try:
            done = self.run_view([], stdin=folder)
        finally:
            os.close(folder)
        self.assertEqual((done.returncode, done.stderr.decode()),
                         (1, "tomeloom-view: cannot open standard input: Is a directory\n"))

    def test_a_pipe_on_a_terminal_leaves_the_terminal_alone(self):
        command = 'tr a-z A-Z < text.txt | "$0" | tail -n 2; "$0" text.txt > copy.txt; printf "<%s>" "$?"'
        s = self.enterContext(Session(["sh", "-c", command, program("tomeloom-view")], cwd=self.folder,
                                      record=True))
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.terminal_restored(), [])
        self.assertEqual(s.output_lines()[-2:], ["ROW 5000", "NO LINE END<0>"])
        self.assertNotIn(b"\x1b[?1049h", s.recorded_output())
        with open(os.path.join(self.folder, "copy.txt"), "rb") as f:
            self.assertEqual(f.read(), self.TEXT)


class ViewAsManPager(unittest.TestCase):
    def test_ctrl_c_under_man_then_q_is_success(self):
        # Also at the search prompt and after it, where it only leaves the prompt.
        with work_folder(with_catalogue=False) as folder:
            s = self.enterContext(Session(["sh", "-c", 'man ls; echo "man: $?"'], cwd=folder,
                                          env={"MANPAGER": program("tomeloom-view"), "MANWIDTH": "70"}))
            s.wait_for_text("list directory contents")
            for keys in (["C-c"], ["/", "a", "l", "C-c"], ["C-c", "C-c"]):
                s.send(*keys)
                s.settle()
                self.assertIsNotNone(s.program_pid(), "%s ended the pager" % keys)
            s.send("q")
            self.assertEqual(s.wait_exit(), 0)
            self.assertEqual(s.output_lines()[-1], "man: 0")



class ViewWithPagerOptions(unittest.TestCase):
    def setUp(self):
        self.folder = self.enterContext(work_folder(with_catalogue=False))
        with open(os.path.join(self.folder, "big.txt"), "w", newline="") as f:
            for n in range(1, LINES + 1):
                f.write(line(n) + "\r\n")
        with open(os.path.join(self.folder, "short.txt"), "wb") as f:
            f.write(b"first line\r\n\x1b]2;HIJACKED\x07\x1b[2J\x1b[32mgreen\x1b[m caf\xc3\xa9\nlast\n")

    def run_shell(self, command, env=None, **kwargs):
        return self.enterContext(Session(["sh", "-c", command, program("tomeloom-view")], cwd=self.folder, env=env,
                                         **kwargs))

    def test_f_writes_what_fits_on_the_terminal_and_quits(self):
        s = self.run_shell('"$0" -F short.txt; printf "<%s>" $?; printf "" | "$0" -F; printf "<%s>" $?; '
                           'printf "piped\\n" | "$0" -RFX; printf "<%s>" $?', record=True)
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.terminal_restored(), [])
        self.assertEqual(s.output_lines(), ["first line", "^[]2;HIJACKED^G^[[2Jgreen café", "last", "<0><0>piped",
                                            "<0>"])
        screen = s.capture()
        self.assertEqual(screen.cell(25, 2).fg, 2)  # the colour kept, as less -R keeps it
        recorded = s.recorded_output()
        for command in (b"\x1b]2;", b"\x1b[2J", b"\x1b[?1049h"):
            self.assertNotIn(command, recorded)

    def test_f_shows_what_does_not_fit_as_ever(self):
        # One row more than fits: the viewer, on the alternate screen. So
        # too a short text that the viewer reads as code page 437: a record
        # saved from tomeloom with its colour escapes, the PC's box lines.
        with open(os.path.join(self.folder, "rows.txt"), "w") as f:
            f.write("".join("row %d\n" % n for n in range(1, 26)))
        with open(os.path.join(self.folder, "record.txt"), "wb") as f:
            f.write(b"\xff\x1eAda\r\n\xc9\xcd\xbb\r\n")
        with open(os.path.join(self.folder, "boxes.txt"), "wb") as f:
            f.write(b"\xc9\xcd\xbb\r\n")
        for command in ('exec "$0" -F rows.txt', 'seq 1 100000 | exec "$0" -F --frame', 'exec "$0" -F record.txt',
                        'exec "$0" -F boxes.txt', 'exec "$0" -F --encoding=cp437 short.txt'):
            with self.subTest(command=command):
                s = self.run_shell(command)
                s.wait_until(lambda sc: sc.text(24)[-1:] == "╝", what="the frame")
                self.assertEqual(s.pane_flags()["alternate_on"], 1)
                s.send("q")
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(s.terminal_restored(), [])

    def test_x_draws_on_the_main_screen_and_leaves_the_last_page(self):
        s = self.run_shell('printf "before\\n"; "$0" -X big.txt; printf "<%s>" $?')
        s.wait_for_text("L0000022")
        self.assertEqual(s.pane_flags()["alternate_on"], 0)
        s.send("Down")
        s.wait_for_text("L0000023")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.terminal_restored(), [])
        screen = s.capture()
        self.assertEqual(screen.text(2, 2, 9), "L0000002")
        self.assertEqual(screen.text(23, 2, 9), "L0000023")
        self.assertEqual(screen.text(25).rstrip(), "<0>")

    def test_git_log_with_less_frx_prints_inline(self):
        env = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", HOME=self.folder, GIT_AUTHOR_NAME="Ann",
                   GIT_AUTHOR_EMAIL="ann@example.org", GIT_COMMITTER_NAME="Ann",
                   GIT_COMMITTER_EMAIL="ann@example.org")
        for command in (["git", "init", "-q", "repo"], ["git", "-C", "repo", "commit", "-q", "--allow-empty",
                                                        "-m", "The first commit"]):
            subprocess.run(command, cwd=self.folder, env=env, check=True, capture_output=True)
        s = self.enterContext(Session(["sh", "-c", 'cd repo && git log -1; printf "<%s>" $?'], cwd=self.folder,
                                      env={"GIT_PAGER": program("tomeloom-view"), "HOME": self.folder,
                                           "GIT_CONFIG_NOSYSTEM": "1"}))
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.terminal_restored(), [])
        lines = s.output_lines()
        self.assertTrue(lines[0].startswith("commit "), lines)
        self.assertIn("    The first commit", lines)
        self.assertEqual(lines[-1], "<0>")
        self.assertEqual(s.capture().cell(1, 1).fg, 3)  # git's yellow "commit"

    def test_start_at_the_end_a_line_or_a_search(self):
        def top(screen):
            return top_line(screen)
        cases = ((["+G"], {}, LINES - 21), (["+100"], {}, 100), (["+999999"], {}, LINES - 21),
                 (["+/L0002500"], {}, 2500), (["+/L0000001"], {}, 1),
                 (["-I", "+/L0000500 ABC"], {}, 500), ([], {"TOMELOOM_VIEW": "+/L0000700"}, 700),
                 ([], {"LESS": "I", "TOMELOOM_VIEW": None}, 1))
        for options, env, expected in cases:
            with self.subTest(options=options, env=env):
                with Session([program("tomeloom-view"), *options, "big.txt"], cwd=self.folder, env=env) as s:
                    screen = s.wait_until(lambda sc: top(sc) is not None and sc.text(24)[-1:] == "╝",
                                          what="the first page")
                    self.assertEqual(top(s.settle()), expected)
                    s.send("q")
                    self.assertEqual(s.wait_exit(), 0)
        # Smart case without -I: a capital asks for exactly that.
        with Session([program("tomeloom-view"), "+/L0000500 ABC", "big.txt"], cwd=self.folder) as s:
            screen = s.wait_for_text("Not found")
            self.assertEqual(top_line(screen), 1)
            s.send("n")  # the start's text is the last search
            s.wait_for_text("Not found")
            s.send("q")
            self.assertEqual(s.wait_exit(), 0)



class ViewABoundlessPipe(unittest.TestCase):
    """A pipe is read only so far ahead of the page: 16 MiB here."""

    MIB = 1 << 20

    def setUp(self):
        self.folder = self.enterContext(work_folder(with_catalogue=False))

    def start(self, command, *options):
        s = self.enterContext(Session(["sh", "-c", command + ' | exec "$0" --frame "$@"', program("tomeloom-view"), *options],
                                      cwd=self.folder, env={"TMPDIR": self.folder}))
        return s

    def spool_size(self, s):
        """The size of the file that the program holds open in its TMPDIR, which has no name there."""
        for pid in filter(str.isdigit, os.listdir("/proc")):
            fds = "/proc/%s/fd" % pid
            try:
                for fd in os.listdir(fds):
                    target = os.readlink(os.path.join(fds, fd))
                    if target.startswith(self.folder + "/") and target.endswith(" (deleted)"):
                        return os.stat(os.path.join(fds, fd)).st_size
            except OSError:
                continue
        self.fail("no spool in %s" % self.folder)

    def settled_size(self, s):
        """The spool's size once the program waits with the page drawn, twice the same."""
        while True:
            s.settle()
            size = self.spool_size(s)
            s.settle()
            if self.spool_size(s) == size:
                return size

    def start_yes(self):
        """yes writing into a FIFO from outside the pane, so that the pane's program is tomeloom-view."""
        fifo = os.path.join(self.folder, "pipe")
        os.mkfifo(fifo)
        end = os.open(fifo, os.O_RDWR)  # opens at once, and is never the last writer
        writer = subprocess.Popen(["yes"], stdout=end)
        os.close(end)
        self.addCleanup(writer.wait)
        self.addCleanup(writer.kill)
        return self.enterContext(Session(["sh", "-c", 'exec "$0" --frame < pipe', program("tomeloom-view")],
                                         cwd=self.folder, env={"TMPDIR": self.folder}))

    def test_an_endless_pipe_fills_no_disk_and_g_reads_on_until_stopped(self):
        s = self.start_yes()
        s.wait_for_text("y")
        size = self.settled_size(s)
        self.assertTrue(16 * self.MIB <= size <= 32 * self.MIB, size)
        s.send("NPage", "NPage", "Down")  # 90 bytes on: as far ahead of the page
        self.assertEqual(self.settled_size(s), size + 90)
        # G reads on, and says how far it has come; Esc stops it at the end of what came.
        s.send("G")
        s.wait_for_text("MB read    Esc stops")
        s.wait_until(lambda _: self.spool_size(s) > 64 * self.MIB, timeout=30, what="64 MiB read")
        s.send_escape()
        screen = s.wait_until(lambda sc: sc.text(25).startswith(" Down/Up"), what="the help line back")
        self.assertEqual(screen.text(23, 2, 3), "y ")
        stopped = self.settled_size(s)
        s.send("Up", "Up")
        self.assertEqual(self.settled_size(s), stopped)
        self.assertLessEqual(stopped, self.spool_size(s))
        # A search for what never comes reads on too, until Ctrl+C.
        s.send_text("/never")
        s.send("Enter")
        s.wait_until(lambda sc: sc.text(25).startswith(" Searching... ") and "MB read" in sc.text(25), timeout=30,
                     what="the search reading on")
        s.send("C-c")
        s.wait_until(lambda sc: sc.text(25).startswith(" Down/Up"), what="the help line back")
        after_search = self.settled_size(s)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.terminal_restored(), [])
        self.assertGreater(after_search, stopped)

    def test_search_g_and_a_start_line_read_a_long_pipe_on(self):
        lines = 3000000  # 20.9 MB of seq
        for options, top in ((["+G"], lines + 1 - 21), (["+2500000"], 2500000), (["+/NEEDLE"], None), ([], None)):
            with self.subTest(options=options):
                s = self.start("{ seq 1 %d; echo NEEDLE; }" % lines, *options)
                if not options:
                    s.wait_for_text("22")
                    s.send_text("/NEEDLE")
                    s.send("Enter")
                screen = s.wait_until(lambda sc: sc.text(2, 2, 8).strip().isdigit() or "NEEDLE" in sc.text(2),
                                      timeout=30, what="the page")
                if top is None:
                    screen = s.wait_for_text("NEEDLE", timeout=30)
                    self.assertEqual(screen.text(2, 2, 7), "NEEDLE")
                else:
                    screen = s.wait_until(lambda sc: sc.text(2, 2, 9).strip() == str(top), timeout=30,
                                          what="line %d on top" % top)
                s.send("q")
                self.assertEqual(s.wait_exit(), 0)
        # A match across the 16 MiB where the pipe was held is found whole.
        s = self.start('{ head -c %d /dev/zero | tr "\\0" a; echo NEEDLE; }' % (16 * self.MIB - 3), "+/NEEDLE")
        screen = s.wait_until(lambda sc: "aaaNEEDLE" in sc.text(2), timeout=30, what="the match")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
