"""tomeloom-view's plain layout, as less shows a pipe: text on every column
and every row but the last, which says where the page is; long lines wrap
unless -S chops them, -N numbers the lines, # turns to the frame and back,
= tells the position."""

import os
import subprocess
import unittest

from tmux_harness import Session, program, work_folder

LONG = "L5 " + "abcdefghij" * 25  # 253 columns: four rows at 80
WIDE = "L7 " + "世界" * 50  # 203 columns of wide characters


def numbered_text(lines=2000):
    rows = []
    for n in range(1, lines + 1):
        rows.append(LONG if n == 5 else WIDE if n == 7 else "line %d" % n)
    return "".join(row + "\n" for row in rows)


class ViewPlain(unittest.TestCase):
    def setUp(self):
        self.folder = self.enterContext(work_folder(with_catalogue=False))
        with open(os.path.join(self.folder, "lines.txt"), "w") as f:
            f.write(numbered_text())

    def pipe(self, *options, width=80, height=24, env=None):
        return self.enterContext(Session(["sh", "-c", 'cat lines.txt | exec "$0" "$@"', program("tomeloom-view"),
                                          *options], cwd=self.folder, width=width, height=height, env=env))

    def quit(self, s):
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.terminal_restored(), [])

    def test_a_pipe_fills_the_screen_and_wraps_long_lines_at_any_size(self):
        for width, height in ((80, 24), (200, 60)):
            with self.subTest(size=(width, height)):
                s = self.pipe(width=width, height=height)
                screen = s.wait_until(lambda sc: "h for help" in sc.text(height), what="the position row")
                rows = screen.lines()
                self.assertEqual(rows[0].rstrip(), "line 1")
                # The long line continues on the next rows, nothing cut.
                long_rows = -(-len(LONG) // width)
                self.assertEqual("".join(r.rstrip() for r in rows[4:4 + long_rows]), LONG)
                self.assertEqual(len(rows[4].rstrip()), width)
                # Wide characters never split: the row ends a column short where one would.
                wide_at = 4 + long_rows + 1
                self.assertTrue(rows[wide_at].startswith("L7 世界"))
                wide_rows = []
                row = wide_at
                while not rows[row].startswith("line 8"):
                    wide_rows.append(rows[row].rstrip())
                    row += 1
                self.assertEqual("".join(wide_rows), WIDE)
                columns = [sum(2 if ord(c) >= 0x3000 else 1 for c in r) for r in wide_rows]
                self.assertEqual(columns[0], width - 1)  # the next 世 takes two columns: it goes on
                self.assertTrue(all(c >= width - 1 for c in columns[:-1]), columns)
                shown = height - 1 - (long_rows - 1) - (len(wide_rows) - 1)
                position = screen.text(height)
                self.assertTrue(position.startswith("lines 1-%d" % shown), position)
                self.assertTrue(position.rstrip().endswith("h for help"), position)
                self.assertTrue(screen.cell(1, height).reverse or screen.cell(1, height).bg != screen.cell(1, 1).bg)
                self.quit(s)

    def test_down_steps_a_row_into_a_long_line_and_the_end_shows_the_count(self):
        s = self.pipe()
        s.wait_until(lambda sc: "h for help" in sc.text(24), what="the position row")
        s.send("j", "j", "j", "j", "j")
        screen = s.wait_until(lambda sc: sc.text(24).startswith("lines 5-"), what="line 5 on top")
        self.assertEqual(screen.text(1).rstrip(), LONG[80:160])
        s.send("G")
        screen = s.wait_until(lambda sc: "(END)" in sc.text(24), what="the end")
        self.assertEqual(screen.text(23).rstrip(), "line 2000")
        self.assertTrue(screen.text(24).startswith("lines 1978-2000/2000 (END)"), screen.text(24))
        s.send("=")
        screen = s.wait_until(lambda sc: "byte" in sc.text(24), what="the = line")
        size = len(numbered_text().encode())
        self.assertTrue(screen.text(24).startswith("standard input lines 1978-2000/2000 byte %d/%d 100%%" %
                                                   (size, size)), screen.text(24))
        s.send("k")  # = stays until the next key
        screen = s.wait_until(lambda sc: sc.text(24).startswith("lines 1977-1999/2000 99%"), what="one row up")
        self.assertEqual(screen.text(23).rstrip(), "line 1999")
        self.quit(s)

    def test_chopped_with_s_and_moved_sideways(self):
        s = self.pipe("-S", "+5")
        screen = s.wait_until(lambda sc: "h for help" in sc.text(24), what="the position row")
        self.assertEqual(screen.text(1), LONG[:80])
        self.assertEqual(screen.text(2).rstrip(), "line 6")
        self.assertTrue(screen.text(24).startswith("lines 5-27"), screen.text(24))
        s.send("Right", "Right")
        screen = s.wait_until(lambda sc: sc.text(1) == LONG[2:82], what="two columns on")
        self.assertEqual(screen.text(2).rstrip(), "ne 6")
        self.quit(s)

    def test_line_numbers_on_a_lines_first_row_in_both_layouts(self):
        s = self.pipe("-N")
        screen = s.wait_until(lambda sc: "h for help" in sc.text(24), what="the position row")
        self.assertEqual(screen.text(1).rstrip(), "     1 line 1")
        self.assertEqual(screen.text(5), "     5 " + LONG[:73])
        self.assertEqual(screen.text(6), "       " + LONG[73:146])
        s.send("#")
        screen = s.wait_until(lambda sc: sc.text(1).startswith("╔"), what="the frame")
        self.assertEqual(screen.text(2, 2, 79).rstrip(), "     1 line 1")
        self.assertEqual(screen.text(6, 2, 79), "     5 " + LONG[:71])  # chopped in the frame
        self.assertEqual(screen.text(7, 2, 79).rstrip(), "     6 line 6")
        s.send("#")
        screen = s.wait_until(lambda sc: "h for help" in sc.text(24), what="plain again")
        self.assertEqual(screen.text(6), "       " + LONG[73:146])
        self.quit(s)

    def test_plus_g_with_line_numbers_and_the_layout_options(self):
        s = self.pipe("-N", "+G")
        screen = s.wait_until(lambda sc: "(END)" in sc.text(24), what="the end")
        self.assertEqual(screen.text(23).rstrip(), "  2000 line 2000")
        self.assertEqual(screen.text(1).rstrip(), "  1978 line 1978")
        self.quit(s)
        # A named file is framed unless --plain (also from TOMELOOM_VIEW) says.
        with Session([program("tomeloom-view"), "lines.txt"], cwd=self.folder) as s:
            s.wait_until(lambda sc: sc.text(1).startswith("╔"), what="the frame")
            self.quit(s)
        with Session([program("tomeloom-view"), "lines.txt"], cwd=self.folder,
                     env={"TOMELOOM_VIEW": "--plain"}) as s:
            screen = s.wait_until(lambda sc: sc.text(25).startswith("lines.txt lines 1-"), what="the position")
            self.assertEqual(screen.text(1).rstrip(), "line 1")
            self.quit(s)

    def test_numbers_counted_in_the_background_show_without_a_key(self):
        # Too many lines to count before the first page: the end shows its
        # byte at first, then the numbers once the count has come, wider.
        with open(os.path.join(self.folder, "many.txt"), "w") as f:
            subprocess.run(["seq", "1", "12000000"], stdout=f, check=True)
        with Session([program("tomeloom-view"), "--plain", "-N", "+G", "many.txt"], cwd=self.folder) as s:
            screen = s.wait_until(lambda sc: "/12000000" in sc.text(25), what="the line count, no key pressed")
            self.assertEqual(screen.text(24).rstrip(), "12000000 12000000")
            self.assertTrue(screen.text(25).startswith("many.txt lines 11999977-12000000/12000000 (END)"),
                            screen.text(25))
            self.quit(s)

    def test_a_search_in_the_plain_layout(self):
        s = self.pipe()
        s.wait_until(lambda sc: "h for help" in sc.text(24), what="the position row")
        s.send("/", *"line 1500", "Enter")
        screen = s.wait_until(lambda sc: sc.text(1).rstrip() == "line 1500", what="the match on top")
        self.assertTrue(screen.text(24).startswith("lines 1500-1522/2000"), screen.text(24))
        s.send("/", *"nowhere", "Enter")
        s.wait_until(lambda sc: sc.text(24).startswith(" Not found"), what="the message")
        self.quit(s)

    def test_man_ls_in_the_plain_layout_uses_the_full_width(self):
        width = 100
        s = self.enterContext(Session(["sh", "-c", 'man ls; echo "man: $?"'], cwd=self.folder, width=width,
                                      height=30, env={"MANPAGER": program("tomeloom-view"), "MANWIDTH": str(width)}))
        screen = s.wait_for_text("list directory contents")
        title = subprocess.run(["sh", "-c", "man ls | col -b | head -n 1"], capture_output=True, text=True,
                               env=dict(os.environ, MANWIDTH=str(width))).stdout.rstrip("\n").expandtabs()
        self.assertEqual(screen.text(1).rstrip(), title.rstrip())  # from column 1 to man's last
        column, row = screen.find("NAME")
        self.assertEqual(column, 1)
        self.assertTrue(all(screen.cell(column + i, row).bold for i in range(4)))
        self.assertTrue(screen.text(30).startswith("lines 1-29"), screen.text(30))
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.output_lines()[-1], "man: 0")


if __name__ == "__main__":
    unittest.main()
