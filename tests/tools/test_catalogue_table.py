"""The catalogue table check, tomeloom-index --check-table as the build runs
it: each broken property fails with a message that names the row and the
property; a good table becomes the C++ table."""

import os
import subprocess
import tempfile
import unittest

BUILD_DIR = os.environ.get("TOMELOOM_BUILD_DIR")

MARKER = b"\xfb\xfc"
ROWS = 260


def good_gaps():
    """259 gaps of 55 or 56 lines that take the start lines from 4 to 14428."""
    gaps = [56] * 179 + [55] * 80
    assert sum(gaps) == 14428 - 4
    return gaps


class Fixture:
    """A table and a data file that agree: rows of (text, start line) and the
    data file's lines (without line ends), in the program's format."""

    def __init__(self, gaps=None):
        gaps = good_gaps() if gaps is None else gaps
        self.texts = [f" Ada Quill{i:03d}" for i in range(1, ROWS + 1)]
        self.texts[40] = " Mo Ostrey [Hal Dran]"
        self.texts[41] = " Tam Vell & Ruth Amber"
        self.texts[120] = " Ivo Marr [Edda Kell]"
        self.starts = [4]
        for gap in gaps:
            self.starts.append(self.starts[-1] + gap)
        self.lines = [b"Sample catalogue", b"of invented authors"]
        sizes = gaps + [6]
        for i, size in enumerate(sizes):
            self.lines.append(f"Heading of entry {i + 1}".encode())
            self.lines += [f"   Book {n} [1960]".encode() for n in range(size - 2)]
            self.lines.append(MARKER)

    def heading(self, row):
        """Index into lines of the heading of a 1-based row."""
        return self.starts[row - 1] - 2

    def table_bytes(self):
        return "".join(f"{t}\t{s}\n" for t, s in zip(self.texts, self.starts)).encode("latin-1")

    def data_bytes(self):
        return b"".join(line + b"\r\n" for line in self.lines)


def check_table(table, data, output=None, sample=True):
    """tomeloom-index --check-table on the files named."""
    return subprocess.run([os.path.join(BUILD_DIR, "tomeloom-index"), "--check-table", table]
                          + (["--emit-table", output] if output else [])
                          + (["--sample"] if sample else []) + ["--", data],
                          capture_output=True, text=True)


def run_checker(folder, table, data, sample=True):
    """Runs the check as the build does: sample=True for the shipped folder."""
    paths = [os.path.join(folder, n) for n in ("catalogue.tsv", "sf.txt", "table.cpp")]
    with open(paths[0], "wb") as f:
        f.write(table)
    with open(paths[1], "wb") as f:
        f.write(data)
    return check_table(paths[0], paths[1], paths[2], sample), paths[2]


# Each case breaks one property: (name, change to the fixture or to its bytes,
# the substrings that one message line must hold together).
def set_text(row, text):
    def change(fx):
        fx.texts[row - 1] = text
    return change


def set_start(row, start):
    def change(fx):
        fx.starts[row - 1] = start
    return change


def set_line(index_of, content):
    def change(fx):
        fx.lines[index_of(fx)] = content
    return change


def drop_row(fx):
    del fx.texts[-1]
    del fx.starts[-1]


def third_pseudonym(fx):
    fx.texts[199] = " Una Sorrel [Pia Vane]"


def stray_marker(fx):
    fx.lines[fx.heading(30) + 10] = MARKER


def unmarked_last_record(fx):
    fx.lines[-1] = b"   Book last [1999]"


def no_pseudonyms(fx):
    fx.texts[40] = " Mo Ostrey"
    fx.texts[120] = " Ivo Marr"


def gaps_with(index, gap):
    """Good gaps but one, the others evened out so that the last start stays 14428."""
    gaps = good_gaps()
    gaps[index] = gap
    others = [i for i in range(len(gaps)) if i != index]
    turn = 0
    while sum(gaps) != 14428 - 4:
        gaps[others[turn % len(others)]] += 1 if sum(gaps) < 14428 - 4 else -1
        turn += 1
    return gaps


def extra_header_line(fx):
    fx.lines.insert(0, b"one more header line")
    fx.starts = [s + 1 for s in fx.starts]


def last_start_earlier(fx):
    del fx.lines[fx.heading(259) + 1]
    fx.starts[-1] -= 1


def fall_at_17(fx):
    fx.starts[16] = fx.starts[15] - 1


def repeat_at_18(fx):
    fx.starts[17] = fx.starts[16]


def cut_before_last_heading(fx):
    del fx.lines[fx.heading(260):]


CASES = [
    ("row count", drop_row, ["catalogue.tsv: has 259 rows", "exactly 260 rows", "[row-count]"]),
    ("text too short for the sample", set_text(5, " Al Bors"),
     ["row 5 ( Al Bors)", "is 8 bytes long", "at least 9 bytes", "[sample-text-length]"]),
    ("text without a name", set_text(5, " "),
     ["row 5 ( )", "is 1 bytes long", "2 to 38 bytes", "[text-length]"]),
    ("text too long", set_text(6, " " + "Q" * 38),
     ["row 6 ( QQQ", "is 39 bytes long", "[text-length]"]),
    ("text not ascii", set_text(7, " Ren\x82e Quillon"),
     ["row 7 ( Ren\\x82e Quillon)", "byte 0x82 at byte 5", "printable ASCII", "[text-bytes]"]),
    ("control byte", set_text(8, " Ada\x7fQuillon"), ["row 8 (", "0x7F", "[text-bytes]"]),
    ("no leading blank", set_text(9, "Ada Quillon"),
     ["row 9 (Ada Quillon)", "does not begin with a blank", "[text-leading-blank]"]),
    ("two leading blanks", set_text(10, "  Ada Quillon"),
     ["row 10 (  Ada Quillon)", "begins with 2 blanks", "exactly one blank"]),
    ("joint without names", set_text(11, " Ada Quillon &"),
     ["row 11 ( Ada Quillon &)", "'&' does not stand between two names", "[joint-entry-form]"]),
    ("bracket not at the end", set_text(12, " Ada [Q] Quillon"),
     ["row 12 ( Ada [Q] Quillon)", "not one ' [pseudonym]'", "[pseudonym-form]"]),
    ("three pseudonyms", third_pseudonym,
     ["has 3 rows with a [pseudonym]", "row 41 ( Mo Ostrey [Hal Dran])",
      "row 200 ( Una Sorrel [Pia Vane])", "exactly two entries", "[pseudonym-count]"]),
    ("one pseudonym", set_text(121, " Ivo Marr"),
     ["has 1 row with a [pseudonym]: row 41 ( Mo Ostrey [Hal Dran])", "[pseudonym-count]"]),
    ("start line below 2", set_start(1, 1),
     ["row 1 ( Ada Quill001)", "start line 1 is less than 2", "2 to 65535"]),
    ("start line above 65535", set_start(260, 70000),
     ["row 260 ( Ada Quill260)", "start line 70000 is more than 65535", "[start-line-range]"]),
    ("start lines fall", fall_at_17,
     ["catalogue.tsv row 17 ( Ada Quill017): start line 843 is not more than the previous "
      "row's 844 (start lines must strictly increase)"]),
    ("start lines repeat", repeat_at_18,
     ["row 18 (", "is not more than the previous row's", "[start-line-order]"]),
    ("first start line", extra_header_line,
     ["row 1 ( Ada Quill001)", "start line 5 is not 4", "first row's start line is 4",
      "[first-start-line]"]),
    ("last start line", last_start_earlier,
     ["row 260 ( Ada Quill260)", "start line 14427 is not 14428", "[last-start-line]"]),
    ("gap too small", gaps_with(2, 15),
     ["row 4 (", "is 15 after the previous row's", "16 to 340 apart", "[start-line-gap]"]),
    ("gap too large", gaps_with(99, 341),
     ["row 101 (", "is 341 after the previous row's", "[start-line-gap]"]),
    ("heading past the end", cut_before_last_heading,
     ["row 260 (", "points at line 14427 of sf.txt, which has 14426 lines", "[heading-exists]"]),
    ("text ends at 0x1A", set_line(lambda fx: fx.heading(250) - 3, b"   Book\x1a"),
     ["row 250 (", "which has", "lines before the 0x1A byte that ends its text", "[heading-exists]"]),
    ("heading is a marker", set_line(lambda fx: fx.heading(30), MARKER + b" end"),
     ["row 30 (", "the record's heading, is an end marker", "[heading-line]"]),
    ("heading is empty", set_line(lambda fx: fx.heading(31), b""),
     ["row 31 (", "the record's heading, is blank", "[heading-line]"]),
    ("no marker before the heading", set_line(lambda fx: fx.heading(32) - 1, b"   Book [1961]"),
     ["row 32 (", "just before the record's heading, is not an end marker", "[follows-marker]"]),
    ("record runs into the next", set_line(lambda fx: fx.heading(33) - 1, b"\xfb"),
     ["row 32 (", "has no end marker before the next row's heading", "[record-end]"]),
    ("last record has no marker", unmarked_last_record,
     ["row 260 (", "has no end marker before the end of sf.txt", "[record-end]"]),
    ("a marker cuts a record short", stray_marker,
     ["row 30 (", "ends at its end marker on line", "belong to no entry", "[records-adjacent]"]),
]

BYTE_CASES = [
    # (name, change to (table, data) bytes, substrings of one message line)
    ("no TAB", lambda t, d: (t.replace(b" Ada Quill017\t", b" Ada Quill017 "), d),
     ["row 17 ( Ada Quill017 900): the row has no TAB", "[row-format]"]),
    ("two TABs", lambda t, d: (t.replace(b" Ada Quill018\t", b" Ada Quill018\t\t"), d),
     ["row 18 (", "has 2 TABs", "[row-format]"]),
    ("start line not a number", lambda t, d: (t.replace(b"\t4\n", b"\t4a\n"), d),
     ["row 1 ( Ada Quill001)", "start line '4a' is not a whole number", "[row-format]"]),
    ("CR LF table", lambda t, d: (t.replace(b"\n", b"\r\n"), d),
     ["row 1 (", "ends in CR, but the table has LF line ends", "[row-format]"]),
    ("empty row", lambda t, d: (t + b"\n", d), ["row 261 ()", "has no TAB"]),
    ("LF line ends in the data", lambda t, d: (t, d.replace(b"Book 3 [1960]\r\n", b"Book 3 [1960]\n", 1)),
     ["sf.txt line 7: holds an LF without a CR", "[data-line-ends]"]),
]


@unittest.skipUnless(BUILD_DIR, "TOMELOOM_BUILD_DIR names the build with tomeloom-index")
class CatalogueTableCheck(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def check_fails(self, name, table, data, expected):
        done, output = run_checker(self.folder.name, table, data)
        self.assertEqual(done.returncode, 1, f"{name}: {done.stderr}")
        lines = done.stderr.splitlines()
        self.assertTrue(any(all(e in line for e in expected) for line in lines),
                        f"{name}: no line holds {expected}:\n{done.stderr}")
        self.assertTrue(any(line.startswith("error: ") for line in lines), name)
        self.assertIn("was not written", lines[-1])
        self.assertFalse(os.path.exists(output), name)

    def test_good_pair_becomes_the_table(self):
        fx = Fixture()
        fx.texts[2] = ' Ada "Q" Quill\\on'
        done, output = run_checker(self.folder.name, fx.table_bytes(), fx.data_bytes())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")
        with open(output) as f:
            source = f.read()
        self.assertIn("const CatalogueRow CatalogueTable[kCatalogueEntries] = {", source)
        self.assertIn('    {" Ada Quill001", 4},\n', source)
        self.assertIn('    {" Ada \\"Q\\" Quill\\\\on", 116},\n', source)
        self.assertIn('    {" Ada Quill260", 14428},\n', source)
        self.assertEqual(source.count("},\n"), ROWS)

    def test_names_are_escaped_in_messages_and_in_the_source(self):
        # A name with a line end would end the source's comment and make code
        # of the rest; a terminal would act on its escapes.
        fx = Fixture()
        fx.texts[0] = "Ada Quill001"
        name = "cat\n#error x\x1b]2;OWNED\x07.tsv"
        shown = "cat\\n#error x\\033]2;OWNED\\a.tsv"
        table, data, output = (os.path.join(self.folder.name, n) for n in (name, "sf.txt", "table.cpp"))
        with open(table, "wb") as f:
            f.write(fx.table_bytes())
        with open(data, "wb") as f:
            f.write(fx.data_bytes())
        done = check_table(table, data, output)
        self.assertEqual(done.returncode, 1)
        self.assertIn(f"error: {shown} row 1 (Ada Quill001): ", done.stderr)
        self.assertEqual(done.stderr.splitlines()[-1],
                         f"tomeloom-index: 1 error(s) in {shown} and sf.txt; table.cpp was not written")
        self.assertNotIn("\x1b", done.stderr)
        fx.texts[0] = " Ada Quill001"
        with open(table, "wb") as f:
            f.write(fx.table_bytes())
        done = check_table(table, data, output)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        with open(output) as f:
            self.assertEqual(f.readline(),
                             f"// Made from {shown} by tomeloom-index --check-table at build time; edit the table.\n")

    def test_each_broken_property_fails_naming_row_and_property(self):
        for name, change, expected in CASES:
            with self.subTest(name):
                if isinstance(change, list):  # the fixture's own gaps
                    fx = Fixture(change)
                else:
                    fx = Fixture()
                    change(fx)
                self.check_fails(name, fx.table_bytes(), fx.data_bytes(), expected)

    def test_each_broken_format_fails_naming_row_and_property(self):
        for name, change, expected in BYTE_CASES:
            with self.subTest(name):
                fx = Fixture()
                table, data = change(fx.table_bytes(), fx.data_bytes())
                self.check_fails(name, table, data, expected)

    def test_sample_properties_only_warn_for_another_catalogue(self):
        # The same breaks fail the shipped sample (the cases above).
        cases = [
            ("first start line", extra_header_line, "[first-start-line]"),
            ("last start line", last_start_earlier, "[last-start-line]"),
            ("gap", gaps_with(2, 3), "[start-line-gap]"),
            ("short text", set_text(5, " Al Bo"), "[sample-text-length]"),
            ("no pseudonyms", no_pseudonyms, "[pseudonym-count]"),
        ]
        for name, change, check in cases:
            with self.subTest(name):
                if isinstance(change, list):
                    fx = Fixture(change)
                else:
                    fx = Fixture()
                    change(fx)
                done, output = run_checker(self.folder.name, fx.table_bytes(), fx.data_bytes(),
                                           sample=False)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(os.path.exists(output))
                lines = done.stderr.splitlines()
                self.assertTrue(lines and all(l.startswith("warning: ") for l in lines), done.stderr)
                self.assertTrue(any(check in l for l in lines), done.stderr)

    def test_another_catalogue_still_fails_on_what_the_program_needs(self):
        fx = Fixture()
        fx.starts[16] = fx.starts[15] - 1
        fx.texts[6] = " " + "Q" * 38
        done, output = run_checker(self.folder.name, fx.table_bytes(), fx.data_bytes(), sample=False)
        self.assertEqual(done.returncode, 1)
        self.assertFalse(os.path.exists(output))
        self.assertIn("error: catalogue.tsv row 17 ( Ada Quill017): start line", done.stderr)
        self.assertIn("[start-line-order]", done.stderr)
        self.assertIn("error: catalogue.tsv row 7 ( QQQ", done.stderr)

    def test_a_failed_check_leaves_an_earlier_table_as_it_was(self):
        fx = Fixture()
        done, output = run_checker(self.folder.name, fx.table_bytes(), fx.data_bytes())
        with open(output, "rb") as f:
            earlier = f.read()
        fx.texts[0] = "Ada Quill001"
        done, output = run_checker(self.folder.name, fx.table_bytes(), fx.data_bytes())
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.splitlines()[-1],
                         "tomeloom-index: 1 error(s) in catalogue.tsv and sf.txt; table.cpp was not written")
        with open(output, "rb") as f:
            self.assertEqual(f.read(), earlier)
        self.assertEqual(sorted(os.listdir(self.folder.name)), ["catalogue.tsv", "sf.txt", "table.cpp"])

    def test_out_that_is_an_input_is_refused_before_anything_is_read(self):
        good, bad = Fixture(), Fixture()
        bad.texts[0] = "Ada Quill001"
        table, data = (os.path.join(self.folder.name, n) for n in ("catalogue.tsv", "sf.txt"))
        # (case, the table's fixture, OUT: a name in the folder and how it is made)
        cases = [
            ("the catalogue, with errors", bad, "sf.txt", None),
            ("the table, with one bad row", bad, "catalogue.tsv", None),
            ("the table, without errors", good, "catalogue.tsv", None),
            ("the catalogue, without errors", good, "sf.txt", None),
            ("the catalogue by another path", good, "../" + os.path.basename(self.folder.name) + "/sf.txt",
             None),
            ("a hard link to the table", good, "out.cpp", lambda out: os.link(table, out)),
            ("a symbolic link to the catalogue", bad, "out.cpp", lambda out: os.symlink("sf.txt", out)),
        ]
        for name, fx, out, make in cases:
            with self.subTest(name):
                for path in os.listdir(self.folder.name):
                    os.unlink(os.path.join(self.folder.name, path))
                with open(table, "wb") as f:
                    f.write(fx.table_bytes())
                with open(data, "wb") as f:
                    f.write(fx.data_bytes())
                output = os.path.join(self.folder.name, out)
                if make:
                    make(output)
                before = {n: os.lstat(os.path.join(self.folder.name, n)) for n in os.listdir(self.folder.name)}
                done = check_table(table, data, output)
                self.assertEqual(done.returncode, 1, done.stderr)
                what = "the table" if "table" in name else "the catalogue file"
                self.assertEqual(done.stderr, f"tomeloom-index: --emit-table '{output}' is the same file as "
                                              f"{what} '{table if what == 'the table' else data}'; "
                                              "nothing was read or written\n")
                after = {n: os.lstat(os.path.join(self.folder.name, n)) for n in os.listdir(self.folder.name)}
                self.assertEqual(after.keys(), before.keys())
                for n, st in before.items():
                    self.assertEqual((after[n].st_ino, after[n].st_size, after[n].st_mtime_ns),
                                     (st.st_ino, st.st_size, st.st_mtime_ns), n)
                with open(table, "rb") as f:
                    self.assertEqual(f.read(), fx.table_bytes())
                with open(data, "rb") as f:
                    self.assertEqual(f.read(), fx.data_bytes())

    def test_out_is_replaced_whole_and_nothing_beside_it_is_touched(self):
        fx = Fixture()
        # What lies beside OUT under the names a writer might take for its own.
        for name in ("table.cpp.part", ".table.cpp.part"):
            with open(os.path.join(self.folder.name, name), "wb") as f:
                f.write(b"precious")
        os.symlink("precious.txt", os.path.join(self.folder.name, "table.cpp"))
        with open(os.path.join(self.folder.name, "precious.txt"), "wb") as f:
            f.write(b"precious")
        done, output = run_checker(self.folder.name, fx.table_bytes(), fx.data_bytes())
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertFalse(os.path.islink(output))
        with open(output) as f:
            self.assertIn("const CatalogueRow CatalogueTable", f.read())
        for name in ("table.cpp.part", ".table.cpp.part", "precious.txt"):
            with open(os.path.join(self.folder.name, name), "rb") as f:
                self.assertEqual(f.read(), b"precious", name)
        self.assertEqual(sorted(os.listdir(self.folder.name)),
                         [".table.cpp.part", "catalogue.tsv", "precious.txt", "sf.txt", "table.cpp",
                          "table.cpp.part"])
        # A folder that cannot take it: a plain message, and nothing left there.
        missing = os.path.join(self.folder.name, "none", "table.cpp")
        done = check_table(os.path.join(self.folder.name, "catalogue.tsv"),
                           os.path.join(self.folder.name, "sf.txt"), missing)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, f"tomeloom-index: cannot write '{missing}': No such file or directory\n")

    def test_warnings_keep_the_table(self):
        fx = Fixture()
        fx.lines[fx.heading(5) + 1] = b"   " + b"x" * 300
        fx.lines[fx.heading(6) + 1] = b"   Book \xff"
        done, output = run_checker(self.folder.name, fx.table_bytes(), fx.data_bytes())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.path.exists(output))
        self.assertIn(f"warning: sf.txt line {fx.heading(5) + 2}: is 303 bytes long", done.stderr)
        self.assertIn("[data-line-length]", done.stderr)
        self.assertIn(f"warning: sf.txt line {fx.heading(6) + 2}: holds the byte 0xFF at byte 9",
                      done.stderr)

    def test_many_findings_are_cut_short(self):
        fx = Fixture()
        fx.texts = [t.lstrip() if "Quill" in t else t for t in fx.texts]
        done, _ = run_checker(self.folder.name, fx.table_bytes(), fx.data_bytes())
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.count("[text-leading-blank]"), 11)
        self.assertIn("error: 247 more like this [text-leading-blank]", done.stderr)
        self.assertIn("257 error(s)", done.stderr)

    def test_missing_input_is_reported_plainly(self):
        output = os.path.join(self.folder.name, "o.cpp")
        done = check_table(os.path.join(self.folder.name, "no.tsv"), "x", output)
        self.assertEqual(done.returncode, 1)
        self.assertIn("cannot read", done.stderr)
        self.assertIn("no.tsv", done.stderr)
        self.assertFalse(os.path.exists(output))

    def test_the_check_alone_writes_nothing(self):
        fx = Fixture()
        table, data = (os.path.join(self.folder.name, n) for n in ("catalogue.tsv", "sf.txt"))
        with open(table, "wb") as f:
            f.write(fx.table_bytes())
        with open(data, "wb") as f:
            f.write(fx.data_bytes())
        done = check_table(table, data)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
        self.assertEqual(sorted(os.listdir(self.folder.name)), ["catalogue.tsv", "sf.txt"])

    def test_options_that_go_with_the_check(self):
        index = os.path.join(BUILD_DIR, "tomeloom-index")
        cases = [
            (["--sample", "sf.txt"], "--sample goes with --check-table"),
            (["--emit-table", "o.cpp", "sf.txt"], "--emit-table goes with --check-table"),
            (["--check-table", "t.tsv", "--header", "3", "sf.txt"], "--header does not go with"),
            (["--check-table"], "--check-table wants a file name"),
            (["--check-table", "t.tsv"], "usage: tomeloom-index"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                done = subprocess.run([index] + args, capture_output=True, text=True,
                                      cwd=self.folder.name)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(message, done.stderr)


if __name__ == "__main__":
    unittest.main()
