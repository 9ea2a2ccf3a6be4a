"""A catalogue of one's own, the way the README tells it: tomeloom-index makes
its table, `make run CATALOGUE=...` builds with that folder and starts the
program, which shows the catalogue's first entry in its author menu. The
folders' names hold blanks, as a user's may."""

import os
import shutil
import subprocess
import tempfile
import unittest

from tmux_harness import Session, program, source_dir

MARKER = b"\xfb\xfc"
FIRST = " Orla Vantrees"


def own_catalogue():
    """260 short records after two header lines, none of the sample's names."""
    headings = [b"Orla Vantrees (b. 1931), Irish", b"ORBITS AND ORRERIES - a series"]
    headings += [f"Pim Author{i:03d} (1900-1980)".encode() for i in range(3, 261)]
    lines = [b"MY OWN CATALOGUE", b"kept by hand"]
    for i, heading in enumerate(headings):
        lines.append(heading)
        lines += [f"   Book {n} [C] [196{n}]".encode() for n in range(1 + i % 5)]
        lines.append(MARKER)
    return b"".join(line + b"\r\n" for line in lines)


class OwnCatalogue(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="tomeloom-own-")
        self.addCleanup(shutil.rmtree, self.top, True)

    def run_step(self, args, what):
        env = dict(os.environ)
        # Not the jobserver of a make that may have started these tests.
        for name in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL"):
            env.pop(name, None)
        done = subprocess.run(args, capture_output=True, text=True, timeout=300, env=env)
        self.assertEqual(done.returncode, 0, f"{what} failed:\n{done.stdout}\n{done.stderr}")
        return done

    def test_a_build_with_another_catalogue_shows_its_first_entry(self):
        catalogue = os.path.join(self.top, "my catalogue")
        os.mkdir(catalogue)
        with open(os.path.join(catalogue, "sf.txt"), "wb") as f:
            f.write(own_catalogue())
        made = self.run_step([program("tomeloom-index"), os.path.join(catalogue, "sf.txt")],
                             "tomeloom-index")
        self.assertTrue(made.stdout.startswith(FIRST + "\t4\n Orbits and Orreries\t7\n"))
        with open(os.path.join(catalogue, "catalogue.tsv"), "w") as f:
            f.write(made.stdout)

        build = os.path.join(self.top, "build of mine")
        make = ["make", "-C", source_dir(), "--no-print-directory", "CATALOGUE=" + catalogue,
                "BUILD=" + build, "JOBS=8"]
        built = self.run_step(make + ["build"], "make build")
        messages = built.stdout + built.stderr
        # Only the sample's own properties are broken, and they only warn.
        self.assertIn("[start-line-gap]", messages)
        self.assertIn("[pseudonym-count]", messages)
        self.assertNotIn("error:", messages)

        with Session(make + ["run"], cwd=self.top) as s:
            s.wait_for_text("Authors names", timeout=60)
            s.send("Enter")
            screen = s.wait_for_text(FIRST)
            _, row = screen.find(FIRST)
            self.assertEqual(row, 4, screen.joined())
            self.assertIsNone(screen.find("Anthology Series"), "the sample's table was built in")
            self.assertIsNotNone(screen.find(" Orbits and Orreries"))
            s.send_escape()
            s.send_escape()
            self.assertEqual(s.wait_exit(), 0)
            self.assertEqual(s.terminal_restored(), [])
        with open(os.path.join(build, "run", "sf.txt"), "rb") as f:
            self.assertEqual(f.read(), own_catalogue())


if __name__ == "__main__":
    unittest.main()
