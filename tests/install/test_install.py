"""Installing: what an install puts where, the manual pages as man shows them,
`make install` and `make uninstall` under a staging root, and the programs'
--help and --version."""

import contextlib
import gzip
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ.get("TOMELOOM_SOURCE_DIR",
                            os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BUILD_DIR = os.environ.get("TOMELOOM_BUILD_DIR")
PROGRAMS = ("tomeloom", "tomeloom-view", "tomeloom-index")

# Under the prefix, with the mode each file must have.
INSTALLED = {
    "bin/tomeloom": 0o755,
    "bin/tomeloom-view": 0o755,
    "bin/tomeloom-index": 0o755,
    "share/tomeloom/sf.txt": 0o644,
    "share/man/man1/tomeloom.1.gz": 0o644,
    "share/man/man1/tomeloom-view.1.gz": 0o644,
    "share/man/man1/tomeloom-index.1.gz": 0o644,
    "share/doc/tomeloom/copyright": 0o644,
    "share/doc/tomeloom/changelog.gz": 0o644,
}


def cached(name):
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise AssertionError(f"CMakeCache.txt names no {name}")


def project_version():
    return cached("CMAKE_PROJECT_VERSION")


def installed_files():
    """INSTALLED, and lintian's overrides in a build configured for /usr, the
    package's."""
    files = dict(INSTALLED)
    if cached("CMAKE_INSTALL_PREFIX") == "/usr":
        files["share/lintian/overrides/tomeloom"] = 0o644
    return files


def files_under(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


@contextlib.contextmanager
def install_records_kept():
    """Each install rewrites the build's lists of installed files; a test's
    staging install must not take the place of the user's real one."""
    names = ("install_manifest.txt", "installed_files.txt")
    saved = {}
    for name in names:
        path = os.path.join(BUILD_DIR, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                saved[name] = f.read()
    try:
        yield
    finally:
        for name in names:
            path = os.path.join(BUILD_DIR, name)
            if name in saved:
                with open(path, "wb") as f:
                    f.write(saved[name])
            elif os.path.exists(path):
                os.remove(path)


def assert_folders_open(test, root):
    for folder, _, _ in os.walk(root):
        with test.subTest(folder=folder):
            test.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o755)


def run_with_umask(args, mask, **kwargs):
    old = os.umask(mask)
    try:
        return subprocess.run(args, **kwargs)
    finally:
        os.umask(old)


@unittest.skipUnless(BUILD_DIR, "TOMELOOM_BUILD_DIR names the build to install")
class StagedInstall(unittest.TestCase):
    """One install into a staging root, shared by the checks on its files."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="tomeloom install ")
        cls.prefix = os.path.join(cls.folder.name, "usr", "local")
        env = dict(os.environ, DESTDIR=cls.folder.name)
        # A group-writable umask must not make group-writable folders.
        with install_records_kept():
            cls.done = run_with_umask([cached("CMAKE_COMMAND"), "--install", BUILD_DIR,
                                       "--prefix", "/usr/local"],
                                      0o002, env=env, capture_output=True, text=True)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_installs_exactly_its_files_with_their_modes(self):
        self.assertEqual(self.done.returncode, 0, self.done.stderr)
        self.assertEqual(files_under(self.folder.name),
                         {os.path.join("usr", "local", path) for path in installed_files()})
        for path, mode in installed_files().items():
            with self.subTest(path=path):
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.prefix, path)).st_mode),
                                 mode)
        assert_folders_open(self, self.prefix)

    def test_sample_catalogue_is_the_shipped_one(self):
        with open(os.path.join(self.prefix, "share/tomeloom/sf.txt"), "rb") as installed, \
                open(os.path.join(SOURCE_DIR, "data", "sf.txt"), "rb") as shipped:
            self.assertEqual(installed.read(), shipped.read())

    def test_installed_programs_give_the_project_version(self):
        version = project_version()
        for program in PROGRAMS:
            with self.subTest(program=program):
                done = subprocess.run([os.path.join(self.prefix, "bin", program), "--version"],
                                      capture_output=True, text=True, stdin=subprocess.DEVNULL)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (0, f"{program} {version}\n", ""))

    @unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
    def test_installed_tomeloom_browses_a_catalogue_of_ones_own(self):
        sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
        import own_catalogues
        from tmux_harness import Session
        data, entries = own_catalogues.make(5000, b"\n", "utf-8")
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "my catalogue.txt")
            with open(path, "wb") as f:
                f.write(data)
            tomeloom = os.path.join(self.prefix, "bin", "tomeloom")
            with Session([tomeloom, "--catalogue", path], cwd=folder) as s:
                s.wait_for_text("Authors names", timeout=20)
                s.send("Enter")
                s.wait_for_text(entries[0].text)
                s.send("C-NPage", "Enter")
                s.wait_until(lambda sc: sc.text(2, 8, 7 + len(entries[-1].text)) == entries[-1].text,
                             what="the last record's title")
                s.send_escape()
                s.send_escape()
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(s.terminal_restored(), [])

    def test_compressed_files_carry_no_name_or_time(self):
        # Debian wants gzip -n: the same file must give the same package bytes.
        for path in INSTALLED:
            if path.endswith(".gz"):
                with self.subTest(path=path):
                    with open(os.path.join(self.prefix, path), "rb") as f:
                        header = f.read(10)
                    flags, mtime = header[3], int.from_bytes(header[4:8], "little")
                    self.assertEqual((flags & 0x08, mtime), (0, 0))

    def test_changelog_opens_with_this_version(self):
        with gzip.open(os.path.join(self.prefix, "share/doc/tomeloom/changelog.gz"), "rt") as f:
            self.assertTrue(f.readline().startswith(f"tomeloom ({project_version()}) "))

    @unittest.skipUnless(shutil.which("man") and shutil.which("lexgrog"),
                         "man-db is not installed (tools/install-deps installs it)")
    def test_manual_pages_format_without_warnings(self):
        sections = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EXIT STATUS",
                    "EXAMPLES", "SEE ALSO"]
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        env.pop("MANPAGER", None)
        env.pop("PAGER", None)
        for program in PROGRAMS:
            with self.subTest(program=program):
                page = os.path.join(self.prefix, "share/man/man1", program + ".1.gz")
                shown = subprocess.run(["man", "--warnings", "-l", page], env=env,
                                       capture_output=True, text=True)
                self.assertEqual((shown.returncode, shown.stderr), (0, ""))
                headings = [line for line in shown.stdout.splitlines()
                            if line and not line[0].isspace()]
                wanted = sections + (["KEYS"] if program != "tomeloom-index" else [])
                for section in wanted:
                    self.assertIn(section, headings)
                self.assertIn(f"tomeloom {project_version()}", shown.stdout)
                # whatis and apropos find the page by its NAME line.
                name = subprocess.run(["lexgrog", page], capture_output=True, text=True)
                self.assertEqual(name.returncode, 0, name.stdout + name.stderr)
                self.assertIn(f'"{program} - ', name.stdout)


@unittest.skipUnless(BUILD_DIR, "TOMELOOM_BUILD_DIR names the build to install")
class MakeInstallAndUninstall(unittest.TestCase):
    def make(self, *args):
        env = dict(os.environ)
        # Not the jobserver of a make that may have started these tests.
        for name in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL"):
            env.pop(name, None)
        # sudo may well pass on a strict umask; the installed folders must still
        # be open to every user.
        return run_with_umask(["make", "-C", SOURCE_DIR, "--no-print-directory",
                               f"BUILD={BUILD_DIR}", *args],
                              0o077, env=env, capture_output=True, text=True)

    def test_uninstall_removes_what_install_put_in_place(self):
        with tempfile.TemporaryDirectory(prefix="staging root ") as root, install_records_kept():
            # Blanks in both paths, as a user's may hold them. Something of the
            # user's own in a shared folder stays.
            os.makedirs(os.path.join(root, "opt/my tl/bin"))
            with open(os.path.join(root, "opt/my tl/bin/mine"), "w") as f:
                f.write("mine\n")
            done = self.make("install", f"DESTDIR={root}", "PREFIX=/opt/my tl")
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertEqual(files_under(root),
                             {os.path.join("opt/my tl", path) for path in installed_files()} |
                             {"opt/my tl/bin/mine"})
            assert_folders_open(self, os.path.join(root, "opt/my tl/share"))

            done = self.make("uninstall")
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertEqual(files_under(root), {"opt/my tl/bin/mine"})
            for folder in ("opt/my tl/share/tomeloom", "opt/my tl/share/doc/tomeloom"):
                self.assertFalse(os.path.exists(os.path.join(root, folder)), folder)

            again = self.make("uninstall")
            self.assertNotEqual(again.returncode, 0)
            self.assertIn("Nothing to uninstall", again.stderr)


@unittest.skipUnless(BUILD_DIR, "TOMELOOM_BUILD_DIR names the build with the programs")
class CommandLine(unittest.TestCase):
    def run_program(self, program, *args, cwd=None, stdout=subprocess.PIPE):
        return subprocess.run([os.path.join(BUILD_DIR, program), *args], cwd=cwd,
                              stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE)

    def test_help_and_version(self):
        version = project_version()
        for program in PROGRAMS:
            with self.subTest(program=program):
                done = self.run_program(program, "--version")
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (0, f"{program} {version}\n".encode(), b""))
                done = self.run_program(program, "--help")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(done.stdout.startswith(f"usage: {program}".encode()))

    def test_a_text_that_cannot_be_written_is_a_failure(self):
        for program in PROGRAMS:
            for option in ("--help", "--version"):
                with self.subTest(program=program, option=option), open("/dev/full", "wb") as full:
                    done = self.run_program(program, option, stdout=full)
                    self.assertEqual(done.returncode, 1)
                    self.assertIn(b"cannot write", done.stderr)

    def test_tomeloom_ignores_any_other_argument(self):
        # Without a terminal the run ends early, the same way with or without
        # arguments: "SF.TXT missing" where there is no sf.txt, and the
        # no-terminal message where there is one.
        with tempfile.TemporaryDirectory() as folder:
            for has_catalogue in (False, True):
                if has_catalogue:
                    shutil.copy(os.path.join(SOURCE_DIR, "data", "sf.txt"), folder)
                plain = self.run_program("tomeloom", cwd=folder)
                for args in (["--bogus"], ["-h"], ["-v"], ["sf.txt", "--versions"]):
                    with self.subTest(has_catalogue=has_catalogue, args=args):
                        done = self.run_program("tomeloom", *args, cwd=folder)
                        self.assertEqual((done.returncode, done.stdout, done.stderr),
                                         (plain.returncode, plain.stdout, plain.stderr))
                self.assertEqual(plain.returncode, 126 if has_catalogue else 1)


if __name__ == "__main__":
    unittest.main()
