"""tomeloom-index from the command line: its table is the one the build
accepts, for the sample generator's files and for another catalogue."""

import os
import resource
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ.get("TOMELOOM_SOURCE_DIR",
                            os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BUILD_DIR = os.environ.get("TOMELOOM_BUILD_DIR")
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
import make_sample_catalogue  # noqa: E402

MARKER = b"\xfb\xfc"
MIB = 1 << 20


def sanitized():
    """True for a build under AddressSanitizer, which cannot run in a small
    address space."""
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as cache:
        return any(line.strip() == "TOMELOOM_SANITIZE:BOOL=ON" for line in cache)


def address_space(limit):
    def set_limit():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return set_limit


def own_catalogue():
    """Another catalogue of 260 records: three header lines, short records, and
    headings of every kind the menu text is made from."""
    headings = [
        b"ANTHOLOGIES OF THE YEAR - by editor",
        b"Ren\x82e Fl\x88max (1888-1963), Scottish",
        b"Al Ro (b. 1950)",
        b"Felicity Mearstone-Hallam (pseudonym of Jasper Quisol, b. 1958)",
        b"Edwin Kestrel Gristho & Lucian Sorrel Crastley - joint works",
        b"Ursula K. Le Guin\t(1929-2018)",
    ]
    headings += [f"Author Number{i:03d} (b. 1950)".encode() for i in range(len(headings) + 1, 261)]
    lines = [b"My own catalogue", b"kept by hand", b""]
    for i, heading in enumerate(headings):
        lines.append(heading)
        lines += [b"   A Book [C] [1961]"] * (i % 4)
        lines.append(MARKER + (b" end" if i % 7 == 0 else b""))
    return b"".join(line + b"\r\n" for line in lines)


@unittest.skipUnless(BUILD_DIR, "TOMELOOM_BUILD_DIR names the build with tomeloom-index")
class CatalogueIndex(unittest.TestCase):
    def setUp(self):
        self.index = os.path.join(BUILD_DIR, "tomeloom-index")
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def write(self, name, data):
        path = os.path.join(self.folder.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_index(self, *args, memory=None):
        # Under a limit, a runaway read fails at once instead of filling the machine.
        limit = None if sanitized() else address_space(memory or 1024 * MIB)
        return subprocess.run([self.index, *args], capture_output=True, timeout=120,
                              preexec_fn=limit)

    def check(self, table, data, sample):
        args = [self.index, "--check-table", table, data]
        return subprocess.run(args + (["--sample"] if sample else []), capture_output=True,
                              text=True)

    def test_the_generators_tables_for_other_seeds(self):
        for seed in (1, 2):
            with self.subTest(seed=seed):
                data, tsv = make_sample_catalogue.make(seed)
                done = self.run_index(self.write("sf.txt", data))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, b"")
                self.assertEqual(done.stdout, tsv)

    def test_another_catalogue_builds_with_warnings_only(self):
        data = self.write("sf.txt", own_catalogue())
        done = self.run_index("--header", "3", data)
        self.assertEqual(done.returncode, 0, done.stderr)
        rows = done.stdout.decode("ascii").splitlines()
        self.assertEqual(len(rows), 260)
        self.assertEqual(rows[:6], [" Anthologies of the Year\t5", " Renee Flemax\t7",
                                    " Al Ro\t10", " Jasper Quisol [Felicity Mearstone-Ha]\t14",
                                    " Edwin Kestrel Gristho & Lucian Sorrel\t19",
                                    " Ursula K. Le Guin\t21"])
        self.assertEqual(done.stderr.decode().count("warning: "), 2, done.stderr)
        table = self.write("catalogue.tsv", done.stdout)

        checked = self.check(table, data, sample=False)
        self.assertEqual(checked.returncode, 0, checked.stderr)
        for name in ("first-start-line", "last-start-line", "start-line-gap",
                     "sample-text-length", "pseudonym-count"):
            self.assertIn(f"[{name}]", checked.stderr)
        self.assertNotIn("error: ", checked.stderr)
        self.assertEqual(self.check(table, data, sample=True).returncode, 1)

    def test_a_bad_file_prints_its_rows_and_fails(self):
        data = own_catalogue().replace(b"Al Ro (b. 1950)", b"Al \xdb Ro (b. 1950)")
        done = self.run_index("--header", "3", self.write("sf.txt", data))
        self.assertEqual(done.returncode, 1)
        self.assertEqual(len(done.stdout.splitlines()), 260)
        lines = done.stderr.decode().splitlines()
        self.assertIn(" line 9, row 3 ( Al ? Ro): byte 0xDB", lines[0])
        self.assertIn("1 error(s) in ", lines[-1])

    def test_command_line_mistakes(self):
        data = self.write("sf.txt", own_catalogue())
        cases = [
            ((), 2, "usage: tomeloom-index"),
            (("--verbose", data), 2, "unknown option '--verbose'"),
            (("--header", "x", data), 2, "--header wants a number of lines"),
            (("--header", "-1", data), 2, "--header wants a number of lines"),
            (("--header",), 2, "--header wants a number of lines"),
            ((data, data), 2, "one FILE only"),
            ((os.path.join(self.folder.name, "none.txt"),), 1, "cannot read"),
            ((self.folder.name,), 1, "Is a directory"),
            ((data,), 1, "line 3: a blank line where a record's heading should be"),
        ]
        for args, code, message in cases:
            with self.subTest(args=args):
                done = self.run_index(*args)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertIn(message, done.stderr.decode())
        done = self.run_index("--help")
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"--header N", done.stdout)

    def test_names_reach_standard_error_escaped(self):
        # A name is bytes: its title sequence, cursor moves, a C1 CSI and a
        # byte of no UTF-8 must not act on the terminal the messages go to.
        raw = b"authors\x1b]2;OWNED\x07\x1b[1A\x1b[2K\xc2\x9b\xff \xc3\xa9.txt"
        shown = b"authors\\033]2;OWNED\\a\\033[1A\\033[2K\\302\\233\\377 \xc3\xa9.txt"
        folder = os.fsencode(self.folder.name) + b"/"
        data = own_catalogue().replace(b"Al Ro (b. 1950)", b"Al \xdb Ro (b. 1950)")
        with open(folder + raw, "wb") as f:
            f.write(data)
        done = subprocess.run([self.index, "--header", "3", folder + raw], capture_output=True)
        self.assertEqual(done.returncode, 1)
        lines = done.stderr.splitlines()
        self.assertEqual(len(lines), 4, done.stderr)  # the error, two cuts, the summary
        self.assertTrue(lines[0].startswith(b"error: " + folder + shown + b" line 9, row 3 ( Al ? Ro): "),
                        lines[0])
        for line in lines[1:3]:
            self.assertTrue(line.startswith(b"warning: " + folder + shown + b" line "), line)
        self.assertNotIn(b"\x1b", done.stderr)
        self.assertEqual(lines[3], b"tomeloom-index: 1 error(s) in " + folder + shown + b"; its table is not for use")
        cases = [
            ([b"--", raw + b"x"], b"tomeloom-index: cannot read '" + shown + b"x': No such file or directory\n"),
            ([b"-" + raw], b"tomeloom-index: unknown option '-" + shown + b"'\n"),
            ([b"--check-table", raw, raw + b"x"],
             b"tomeloom-index: cannot read '" + shown + b"x': No such file or directory\n"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                done = subprocess.run([self.index] + args, capture_output=True, cwd=self.folder.name)
                self.assertTrue(done.stderr.startswith(expected), done.stderr)
                self.assertNotIn(b"\x1b", done.stderr)

    def test_a_table_written_into_its_own_catalogue_is_refused(self):
        data = self.write("sf.txt", own_catalogue())
        with open(data, "ab") as out:
            done = subprocess.run([self.index, "--header", "3", data], stdout=out, stderr=subprocess.PIPE)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.decode(),
                         f"tomeloom-index: standard output is '{data}' itself; nothing was read or written\n")
        with open(data, "rb") as f:
            self.assertEqual(f.read(), own_catalogue())

    def test_what_cannot_be_held_is_refused_with_a_message(self):
        pipe = os.path.join(self.folder.name, "a pipe")
        os.mkfifo(pipe)
        huge = self.write("huge.txt", b"")
        os.truncate(huge, 256 * MIB + 1)
        cases = [
            ("/dev/zero", "cannot read '/dev/zero': not a regular file"),
            (pipe, "not a regular file"),
            (huge, "larger than 256 MiB"),
        ]
        for name, message in cases:
            with self.subTest(name=name):
                done = self.run_index(name)
                self.assertEqual((done.returncode, done.stdout), (1, b""), done.stderr)
                self.assertIn(message, done.stderr.decode())

    def test_running_out_of_memory_is_a_message(self):
        if sanitized():
            self.skipTest("a sanitized build cannot run in a small address space")
        # Too large to read whole under the limit: a message, never an abort.
        unread = self.write("unread.txt", b"")
        os.truncate(unread, 200 * MIB)
        done = self.run_index(unread, memory=192 * MIB)
        self.assertEqual((done.returncode, done.stdout), (1, b""), done.stderr)
        self.assertEqual(done.stderr.decode(),
                         f"tomeloom-index: out of memory while indexing '{unread}'\n")
        # Millions of lines cost the index nothing beside the file: it keeps
        # only the headings, so this one is refused as no catalogue.
        lines = self.write("lines.txt", b"\r" * (32 * MIB))
        done = self.run_index(lines, memory=192 * MIB)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertNotIn(b"out of memory", done.stderr)
        self.assertIn(b"error:", done.stderr)

if __name__ == "__main__":
    unittest.main()
