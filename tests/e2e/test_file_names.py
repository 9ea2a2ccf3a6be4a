"""A file named with terminal commands, given to each program in a real
terminal: every byte the program writes is recorded, and the name reaches
the terminal only escaped, so the title stays, no line is erased and no fake
prompt is printed."""

import os
import shutil
import tempfile
import unittest

from tmux_harness import Session, program

# The window title, a line up, the line erased: what a name can do raw.
NAME = "authors\x1b]2;OWNED\x07\x1b[1A\x1b[2K.txt"
SHOWN = b"authors\\033]2;OWNED\\a\\033[1A\\033[2K.txt"
RAW = NAME.encode()

# Two header lines and one record whose heading holds a byte with no ASCII form.
BROKEN = b"My own\r\ncatalogue\r\nAl \xdb Ro (b. 1950)\r\n   A Book [1961]\r\n\xfb\xfc\r\n"
ERROR = (b"error: " + SHOWN + b" line 3, row 1 ( Al ? Ro): byte 0xDB (\xe2\x96\x88) at byte 4 of "
         b"the heading is not a letter that the menu can show in ASCII\r\n")
GOOD = b"My own\r\ncatalogue\r\nAl Ro (b. 1950)\r\n   A Book [1961]\r\n\xfb\xfc\r\n"


class NamesReachTheTerminalEscaped(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tomeloom-names-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def write(self, data):
        with open(os.path.join(self.folder, NAME), "wb") as f:
            f.write(data)

    def run_recorded(self, argv):
        s = Session(argv, cwd=self.folder, record=True)
        self.addCleanup(s.close)
        return s

    def test_every_message_that_names_the_file(self):
        # (program and arguments, the file's bytes or None for no file, exit
        # code, every byte the terminal gets)
        cases = [
            ([program("tomeloom"), "--check", "-c", NAME], BROKEN, 1,
             ERROR + SHOWN + b": 1 records in code page 437; 1 error(s), 0 warning(s)\r\n"),
            ([program("tomeloom"), "-c", NAME], BROKEN, 1,
             ERROR + b"tomeloom: 1 error(s) in " + SHOWN + b", so it cannot be browsed\r\n"),
            ([program("tomeloom"), "-c", NAME], None, 1,
             b"tomeloom: '" + SHOWN + b"' cannot be read: No such file or directory\r\n"),
            ([program("tomeloom-view"), NAME], None, 1,
             b"tomeloom-view: cannot open '" + SHOWN + b"': No such file or directory\r\n"),
            ([program("tomeloom-index"), NAME], BROKEN, 1,
             b" Al ? Ro\t4\r\n" + ERROR + b"tomeloom-index: 1 error(s) in " + SHOWN
             + b"; its table is not for use\r\n"),
            ([program("tomeloom-index"), "--check-table", NAME, NAME], GOOD, 1, None),
        ]
        for argv, data, code, expected in cases:
            with self.subTest(argv=argv[1:], file=data is not None):
                if data is not None:
                    self.write(data)
                elif os.path.exists(os.path.join(self.folder, NAME)):
                    os.unlink(os.path.join(self.folder, NAME))
                s = self.run_recorded(argv)
                self.assertEqual(s.wait_exit(), code)
                output = s.recorded_output()
                if expected is not None:
                    self.assertEqual(output, expected)
                self.assertNotIn(b"\x1b", output)
                self.assertIn(SHOWN, output)
                s.close()

    def test_the_programs_that_take_the_terminal_never_write_the_name_raw(self):
        self.write(GOOD)
        for argv, ready, quit_key in (([program("tomeloom-view"), NAME], "Esc", "q"),
                                      ([program("tomeloom"), "-c", NAME], "Authors names", "Escape")):
            with self.subTest(argv=argv[1:]):
                s = self.run_recorded(argv)
                s.wait_for_text(ready, timeout=20)
                s.send(quit_key)
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(s.terminal_restored(), [])
                output = s.recorded_output()
                self.assertNotIn(RAW, output)
                self.assertNotIn(b"\x1b]2;OWNED", output)
                s.close()


if __name__ == "__main__":
    unittest.main()
