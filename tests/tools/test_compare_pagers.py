"""bench/compare-pagers's files: the generated ones land in a folder of the
temporary folder, and the figures in a file the user names; neither may write
through what someone else put there, nor leave a file half written."""

import contextlib
import importlib.machinery
import io
import os
import shutil
import tempfile
import types
import unittest
from pathlib import Path

SOURCE_DIR = os.environ.get("TOMELOOM_SOURCE_DIR",
                            os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def load_compare_pagers():
    loader = importlib.machinery.SourceFileLoader(
        "compare_pagers", os.path.join(SOURCE_DIR, "bench", "compare-pagers"))
    module = types.ModuleType(loader.name)
    module.__file__ = loader.path
    loader.exec_module(module)
    return module


class ComparePagersFiles(unittest.TestCase):
    def setUp(self):
        self.cp = load_compare_pagers()
        self.folder = Path(tempfile.mkdtemp(prefix="tomeloom-compare-test-"))
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.precious = self.folder / "precious.txt"
        self.precious.write_bytes(b"precious")

    def test_a_generated_file_is_new_and_whole_and_writes_through_nothing(self):
        cache = self.folder / "cache"
        cache.mkdir()
        name = f"lines-{100 * 1024}-seed7-v{self.cp.GENERATOR_VERSION}"
        # The name the old writer took for its own, and a short file to replace.
        (cache / f"{name}.part").symlink_to(self.precious)
        (cache / f"{name}.txt").write_bytes(b"short")
        with contextlib.redirect_stderr(io.StringIO()):
            path = self.cp.generated_file(cache, "100K", 7)
        self.assertEqual(path, cache / f"{name}.txt")
        self.assertEqual(path.stat().st_size, 100 * 1024)
        self.assertEqual(self.precious.read_bytes(), b"precious")
        self.assertEqual(sorted(p.name for p in cache.iterdir()), [f"{name}.part", f"{name}.txt"])

    def test_a_cache_folder_that_is_not_the_users_own_is_refused(self):
        elsewhere = self.folder / "elsewhere"
        elsewhere.mkdir()
        (self.folder / "cache").symlink_to(elsewhere)
        with self.assertRaises(SystemExit):
            self.cp.generated_file(self.folder / "cache", "100K", 7)
        self.assertEqual(list(elsewhere.iterdir()), [])

    def test_a_failed_write_leaves_the_old_file_and_nothing_beside_it(self):
        out = self.folder / "figures.json"
        out.write_bytes(b"old figures")
        os.chmod(out, 0o640)

        def fail(f):
            f.write(b"half")
            raise OSError("disk full")
        with self.assertRaises(OSError):
            self.cp.replace_whole(out, fail)
        self.assertEqual(out.read_bytes(), b"old figures")
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()), ["figures.json", "precious.txt"])
        self.cp.replace_whole(out, lambda f: f.write(b"new figures"))
        self.assertEqual(out.read_bytes(), b"new figures")
        self.assertEqual(out.stat().st_mode & 0o777, 0o640)

    def test_json_that_is_the_program_measured_is_refused_before_the_run(self):
        program = self.folder / "tomeloom-view"
        program.write_bytes(b"#!/bin/sh\n")
        os.chmod(program, 0o755)
        for json in (program, self.folder / "none" / "figures.json"):
            with self.subTest(json=json.name):
                with contextlib.redirect_stderr(io.StringIO()) as told, self.assertRaises(SystemExit):
                    self.cp.main(["--view", str(program), "--pagers", "tomeloom-view", "--json", str(json)])
                self.assertIn("--json", told.getvalue())
        self.assertEqual(program.read_bytes(), b"#!/bin/sh\n")


if __name__ == "__main__":
    unittest.main()
