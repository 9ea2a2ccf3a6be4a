"""The committed sample is the generator's output, and it has what the viewer
and the tag highlighter need to show."""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ.get("TOMELOOM_SOURCE_DIR",
                            os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
GENERATOR = os.path.join(SOURCE_DIR, "tools", "make_sample_catalogue.py")
DATA_DIR = os.path.join(SOURCE_DIR, "data")


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


class SampleCatalogue(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = read(DATA_DIR, "sf.txt")
        cls.lines = cls.data.split(b"\r\n")[:-1]
        cls.rows = [r.split(b"\t") for r in read(DATA_DIR, "catalogue.tsv").splitlines()]

    def test_committed_files_are_the_generators_output(self):
        for env_seed in ("0", "1"):  # string hashing must not change the bytes
            with self.subTest(PYTHONHASHSEED=env_seed), tempfile.TemporaryDirectory() as out:
                subprocess.run([sys.executable, GENERATOR, "--out", out], check=True,
                               env=dict(os.environ, PYTHONHASHSEED=env_seed))
                for name in ("sf.txt", "catalogue.tsv"):
                    self.assertEqual(read(out, name), read(DATA_DIR, name),
                                     f"{name} differs: run tools/make_sample_catalogue.py")

    def test_sample_has_what_the_screens_need(self):
        lines, rows = self.lines, self.rows
        texts = [t for t, _ in rows]
        starts = [int(s) for _, s in rows]
        records = [lines[a - 2:b - 2] for a, b in zip(starts, starts[1:])]
        other_case = [b"[c]", b"[a]", b"[o]", b"[Nf]", b"[nsf]", b"[cp]", b"[Movie]", b"AKA ",
                      b"lists:", b"LISTS:"]
        cases = [
            ("CR LF only", b"\n" not in self.data.replace(b"\r\n", b"")),
            ("no line past 255 bytes", max(map(len, lines)) <= 255),
            ("lines wider than the window", sum(len(l) > 78 for l in lines) > 100),
            ("lines with TABs", sum(b"\t" in l for l in lines) > 50),
            ("tags past byte 59", all(any(l.find(t) >= 59 for l in lines)
                                      for t in (b"[C]", b"[19", b"Lists:", b"aka "))),
            ("tags in another case", all(any(t in l for l in lines) for t in other_case)),
            ("every tag occurs", all(any(t in l for l in lines) for t in
                                     (b"[C]", b"[A]", b"[O]", b"[NF]", b"[NSF]", b"[19", b"[CP]",
                                      b"[movie]", b"aka ", b"Lists:"))),
            ("code page 437 letters", all(any(bytes([b]) in l for l in lines)
                                          for b in (0x82, 0x81, 0x94))),
            ("0xFB without 0xFC at a line start",
             any(l[:1] == b"\xfb" and l[1:2] != b"\xfc" for l in lines)),
            ("markers with trailing text", sum(l[:2] == b"\xfb\xfc" and len(l) > 2 for l in lines) >= 3),
            ("one marker per record", sum(l[:2] == b"\xfb\xfc" for l in lines) == 260),
            ("shortest and longest menu texts", min(map(len, texts)) == 9 and max(map(len, texts)) == 38),
            ("several joint entries", sum(b" & " in t for t in texts) >= 3),
            ("five series or topic headings", sum(t.split()[-1] in (b"Series", b"Chronicles", b"Serials",
                                                                   b"Cycle", b"Universe") for t in texts) == 5),
            ("a record beyond the viewer's 30000 bytes",
             max(sum(len(l) + 2 for l in r) for r in records) > 30000),
            ("the last record is whole", lines[14426 - 1][:2] == b"\xfb\xfc"
             and lines[-1][:2] == b"\xfb\xfc" and len(lines) > 14428),
        ]
        for name, holds in cases:
            with self.subTest(name):
                self.assertTrue(holds)


if __name__ == "__main__":
    unittest.main()
