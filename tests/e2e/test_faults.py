"""Bad luck with files, through the real program in tmux: the catalogue gone,
unreadable, cut short or replaced by a FIFO or a device while the program runs, "$tmp.txt" that cannot be
made or written, and saves that cannot be done. Each case checks the message,
the exit code, the terminal given back and every other file of the folder
unchanged.

As root, permission bits stop nothing: the cases that need them run the
program as the user nobody (setpriv or runuser), and the others that need a
refusing file system mount one (a read-only bind mount, a tiny tmpfs). A case
is skipped, with its reason printed, only where neither can be had."""

import contextlib
import errno
import os
import pwd
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from screen_model import Run
from tmux_harness import Session, catalogue, program

TEMP = "$tmp.txt"
VIEWER_BUFFER = "0004"
RUNTIME_ERROR = re.compile(r"Runtime error (\d{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\.")
# The source files that the message names (README: "When things go wrong").
DRIVER, EXTRACT = "0001", "0002"
UNREADABLE = 0o000


def snapshot(folder):
    """Every file and folder under folder, "$tmp.txt" left out: name -> bytes."""
    found = {}
    for root, folders, files in os.walk(folder):
        for name in folders:
            found[os.path.relpath(os.path.join(root, name), folder)] = "a folder"
        for name in files:
            path = os.path.join(root, name)
            relative = os.path.relpath(path, folder)
            if relative == TEMP:
                continue
            if os.path.islink(path):
                found[relative] = ("a link to", os.readlink(path))
                continue
            if stat.S_ISFIFO(os.lstat(path).st_mode):
                found[relative] = "a FIFO"
                continue
            try:
                with open(path, "rb") as f:
                    found[relative] = f.read()
            except PermissionError:
                found[relative] = ("unreadable", os.path.getsize(path))
    return found


def skip(test, reason):
    print("\n  skipped: %s" % reason, file=sys.stderr)
    test.skipTest(reason)


def nobody():
    user = pwd.getpwnam("nobody")
    return user.pw_uid, user.pw_gid


def unprivileged_prefix():
    """(the command prefix under which permission bits hold, None), or (None, why not)."""
    if os.geteuid() != 0:
        return [], None
    try:
        uid, gid = nobody()
    except KeyError:
        return None, "there is no user nobody"
    candidates = []
    if shutil.which("setpriv"):
        candidates.append(["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid, "--clear-groups"])
    if shutil.which("runuser"):
        candidates.append(["runuser", "-u", "nobody", "--"])
    for prefix in candidates:
        if subprocess.run(prefix + ["true"], capture_output=True, timeout=10).returncode == 0:
            return prefix, None
    return None, "neither setpriv nor runuser runs a program as nobody here"


def reachable_by_all(path):
    """True when every folder from / to path may be searched by any user."""
    path = os.path.abspath(path)
    while True:
        if not os.stat(path).st_mode & 0o001:
            return False
        parent = os.path.dirname(path)
        if parent == path:
            return True
        path = parent


def mount(*args):
    """None, or why it failed."""
    done = subprocess.run(["mount", *args], capture_output=True, text=True, timeout=20)
    return None if done.returncode == 0 else (done.stderr.strip() or "mount failed")


def unmount(path):
    # The program's processes may take a moment to go once tmux is gone.
    for _ in range(50):
        if subprocess.run(["umount", path], capture_output=True, timeout=20).returncode == 0:
            return
        time.sleep(0.1)
    subprocess.run(["umount", "-l", path], capture_output=True, timeout=20)


class FaultTest(unittest.TestCase):
    def make_folder(self, owner_nobody=False):
        """A fresh folder with a copy of the catalogue that nobody, too, may read;
        owner_nobody: one that nobody may write in (as root)."""
        folder = tempfile.mkdtemp(prefix="tomeloom-fault-")
        self.addCleanup(self.remove_folder, folder)
        shutil.copy(catalogue(), os.path.join(folder, "sf.txt"))
        os.chmod(os.path.join(folder, "sf.txt"), 0o644)
        os.chmod(folder, 0o755)
        if owner_nobody and os.geteuid() == 0:
            os.chown(folder, *nobody())
        return folder

    @staticmethod
    def remove_folder(folder):
        for root, folders, _ in os.walk(folder):
            for name in folders:
                with contextlib.suppress(OSError):
                    os.chmod(os.path.join(root, name), 0o755)
        with contextlib.suppress(OSError):
            os.chmod(folder, 0o755)
        shutil.rmtree(folder, ignore_errors=True)

    def unprivileged(self, folder):
        prefix, reason = unprivileged_prefix()
        if prefix is None:
            skip(self, reason)
        if prefix and not reachable_by_all(folder):
            skip(self, "the temporary folder %s is not reachable by nobody" % os.path.dirname(folder))
        return prefix

    def mounted(self, *args):
        """Mounts (the last argument is the mount point) or skips; unmounted at the end."""
        if os.geteuid() != 0:
            skip(self, "mounting needs root")
        failed = mount(*args)
        if failed:
            skip(self, "cannot mount here: %s" % failed)
        self.addCleanup(unmount, args[-1])

    def assert_fatal(self, session, number, source):
        self.assertEqual(session.wait_exit(), number)
        self.assertEqual(session.terminal_restored(), [])
        lines = session.output_lines()
        self.assertEqual(len(lines), 1, lines)
        found = RUNTIME_ERROR.fullmatch(lines[0])
        self.assertIsNotNone(found, lines[0])
        self.assertEqual(found.group(1, 2), ("%03d" % number, source), lines[0])


class FatalFaults(FaultTest):
    """File errors that end the program with the run-time error line."""

    def choose_first_entry(self, run):
        run.to_author_menu()
        run.session.send("Enter")

    def check(self, run, change, keys, number, source):
        """change() makes the fault while the program runs; keys meet it."""
        change()
        before = snapshot(run.folder)
        keys(run)
        self.assert_fatal(run.session, number, source)
        self.assertEqual(snapshot(run.folder), before)

    def test_catalogue_removed_while_running(self):
        folder = self.make_folder()
        run = Run(self, folder=folder)
        self.check(run, lambda: os.remove(os.path.join(folder, "sf.txt")),
                   lambda run: run.session.send("Enter"), 2, DRIVER)

    def test_catalogue_gone_even_on_quit(self):
        folder = self.make_folder()
        run = Run(self, folder=folder)
        self.check(run, lambda: os.remove(os.path.join(folder, "sf.txt")),
                   lambda run: run.session.send_escape(), 2, DRIVER)

    def test_catalogue_made_unreadable_while_running(self):
        folder = self.make_folder()
        run = Run(self, folder=folder, command_prefix=self.unprivileged(folder))
        self.check(run, lambda: os.chmod(os.path.join(folder, "sf.txt"), UNREADABLE),
                   lambda run: run.session.send("Enter"), 5, DRIVER)

    def test_catalogue_replaced_by_what_is_no_regular_file(self):
        # The next pass takes it as a missing file at once: it never waits in
        # the open of a FIFO, nor reads a device's endless line.
        for what in ("a FIFO", "a FIFO that a writer holds open", "a link to /dev/zero"):
            with self.subTest(what):
                folder = self.make_folder()
                run = Run(self, folder=folder)
                path = os.path.join(folder, "sf.txt")

                def change():
                    os.remove(path)
                    if what.startswith("a FIFO"):
                        os.mkfifo(path)
                        if what.endswith("open"):
                            writer = os.open(path, os.O_RDWR | os.O_NONBLOCK)
                            self.addCleanup(os.close, writer)
                    else:
                        os.symlink("/dev/zero", path)

                self.check(run, change, lambda run: run.session.send("Enter"), 5, DRIVER)
                run.session.close()

    def test_catalogue_unreadable_from_the_start(self):
        folder = self.make_folder()
        os.chmod(os.path.join(folder, "sf.txt"), UNREADABLE)
        prefix = self.unprivileged(folder)
        before = snapshot(folder)
        with Session([*prefix, program("tomeloom")], cwd=folder) as s:
            self.assertEqual(s.wait_exit(), 1)
            self.assertEqual(s.terminal_restored(), [])
            self.assertEqual(s.output_lines(), ["SF.TXT missing"])
        self.assertEqual(snapshot(folder), before)
        self.assertFalse(os.path.exists(os.path.join(folder, TEMP)))

    def test_temp_file_in_a_read_only_folder(self):
        folder = self.make_folder()
        if os.geteuid() != 0:
            os.chmod(folder, 0o555)
        run = Run(self, folder=folder, command_prefix=self.unprivileged(folder))
        self.check(run, lambda: None, self.choose_first_entry, 5, EXTRACT)
        self.assertFalse(os.path.exists(os.path.join(folder, TEMP)))

    def test_temp_file_on_a_read_only_mount(self):
        folder = self.make_folder()
        self.mounted("--bind", folder, folder)
        failed = mount("-o", "remount,ro,bind", folder)
        if failed:
            skip(self, "cannot make the bind mount read-only: %s" % failed)
        run = Run(self, folder=folder)
        self.check(run, lambda: None, self.choose_first_entry, 5, EXTRACT)
        self.assertFalse(os.path.exists(os.path.join(folder, TEMP)))

    def test_temp_file_name_taken_by_a_folder(self):
        folder = self.make_folder()
        os.mkdir(os.path.join(folder, TEMP))
        run = Run(self, folder=folder)
        self.check(run, lambda: None, self.choose_first_entry, 5, EXTRACT)
        self.assertTrue(os.path.isdir(os.path.join(folder, TEMP)))

    def test_disk_full_while_writing_the_temp_file(self):
        # A file system of one page; the catalogue lives outside it.
        outside = self.make_folder()
        folder = tempfile.mkdtemp(prefix="tomeloom-full-")
        self.addCleanup(self.remove_folder, folder)
        self.mounted("-t", "tmpfs", "-o", "size=4k,mode=0755", "tmpfs", folder)
        os.symlink(os.path.join(outside, "sf.txt"), os.path.join(folder, "sf.txt"))
        run = Run(self, folder=folder)
        self.check(run, lambda: None, self.choose_first_entry, 101, EXTRACT)
        self.assertFalse(os.path.exists(os.path.join(folder, TEMP)))

    def test_file_size_limit_while_writing_the_temp_file(self):
        prlimit = shutil.which("prlimit")
        if prlimit is None:
            skip(self, "no prlimit on this machine")
        folder = self.make_folder()
        run = Run(self, folder=folder, command_prefix=[prlimit, "--fsize=4096"])
        self.check(run, lambda: None, self.choose_first_entry, 101, EXTRACT)
        self.assertFalse(os.path.exists(os.path.join(folder, TEMP)))


class PlantedTemp(FaultTest):
    """"$tmp.txt" planted as a link, as anyone may in a shared folder: the
    record takes the link's place, and what the link points at keeps its bytes
    (or stays missing)."""

    def test_a_link_is_replaced_never_written_through(self):
        folder = self.make_folder()
        elsewhere = tempfile.mkdtemp(prefix="tomeloom-elsewhere-")
        self.addCleanup(self.remove_folder, elsewhere)
        precious = os.path.join(folder, "precious.txt")
        with open(precious, "wb") as f:
            f.write(b"precious\r\n")
        temp = os.path.join(folder, TEMP)
        plants = (("a link to a file", lambda: os.symlink("precious.txt", temp)),
                  ("a hard link", lambda: os.link(precious, temp)),
                  ("a dangling link into another folder",
                   lambda: os.symlink(os.path.join(elsewhere, "made.txt"), temp)))
        run = Run(self, folder=folder)
        for what, plant in plants:
            with self.subTest(plant=what):
                if os.path.lexists(temp):
                    os.remove(temp)
                plant()
                before = snapshot(folder)
                run.to_viewer()
                self.assertFalse(os.path.islink(temp))
                self.assertEqual(os.stat(temp).st_nlink, 1)
                self.assertEqual(snapshot(folder), before)
                self.assertEqual(os.listdir(elsewhere), [])
                run.leave_viewer()
        run.quit()


class UnreadableFile(FaultTest):
    """A file whose bytes the disk cannot give: tomeloom-view opens it and
    measures it, its first read fails with EIO, and the program ends with the
    run-time error line."""

    def run_quietly(self, *args):
        return subprocess.run(list(args), capture_output=True, text=True, timeout=30)

    def failing_file(self, data):
        """A file on a small ext2 file system on a loop device, the device then
        cut short below the file's first block. Its inode has been read, so it
        opens and has its size; reading its bytes fails with EIO."""
        if os.geteuid() != 0:
            skip(self, "a loop device needs root")
        for tool in ("losetup", "mkfs.ext2", "filefrag", "mount"):
            if shutil.which(tool) is None:
                skip(self, "no %s on this machine" % tool)
        top = tempfile.mkdtemp(prefix="tomeloom-eio-")
        self.addCleanup(shutil.rmtree, top, True)
        image = os.path.join(top, "disk.img")
        with open(image, "wb") as f:
            f.truncate(4 << 20)
        made = self.run_quietly("mkfs.ext2", "-q", "-F", "-b", "1024", image)
        if made.returncode != 0:
            skip(self, "mkfs.ext2 failed: %s" % made.stderr.strip())
        attached = self.run_quietly("losetup", "-f", "--show", image)
        if attached.returncode != 0:
            skip(self, "no loop device here: %s" % attached.stderr.strip())
        device = attached.stdout.strip()
        self.addCleanup(self.run_quietly, "losetup", "-d", device)
        disk = os.path.join(top, "disk")
        os.mkdir(disk)
        failed = mount(device, disk)
        if failed:
            skip(self, "cannot mount the loop device: %s" % failed)
        path = os.path.join(disk, "unreadable.txt")
        try:
            with open(path, "wb") as f:
                f.write(data)
        finally:
            unmount(disk)
        self.mounted("-o", "ro", device, disk)
        os.stat(path)
        extents = self.run_quietly("filefrag", "-v", path).stdout
        first = re.search(r"^\s*0:\s*\d+\.\.\s*\d+:\s*(\d+)\.\.", extents, re.MULTILINE)
        if first is None:
            skip(self, "filefrag shows no extent:\n%s" % extents)
        os.truncate(image, int(first.group(1)) * 1024)
        self.run_quietly("losetup", "-c", device)
        with open(path, "rb") as f:
            try:
                f.read(1)
                skip(self, "the cut device still reads")
            except OSError as error:
                if error.errno != errno.EIO:
                    raise
        return path

    def test_a_read_error_ends_the_viewer_with_its_number(self):
        path = self.failing_file(b"".join(b"line %d\r\n" % n for n in range(1, 200)))
        with Session([program("tomeloom-view"), path], cwd=os.path.dirname(path)) as s:
            self.assert_fatal(s, 162, VIEWER_BUFFER)


class TruncatedCatalogue(FaultTest):
    """sf.txt cut short between two passes: the copy stops at the end of the
    text, closes the record with its "[End of record]" line, and the program
    goes on."""

    END_OF_RECORD = b"\xff\x1c[End of record]"

    def test_cut_inside_before_and_to_nothing(self):
        with open(catalogue(), "rb") as f:
            data = f.read()
        lines = data.split(b"\r\n")
        last_start = max(i for i, line in enumerate(lines) if i and lines[i - 1][:2] == b"\xfb\xfc"
                         and line)  # the last record's heading
        heading_offset = sum(len(line) + 2 for line in lines[:last_start])
        middle_offset = sum(len(line) + 2 for line in lines[:last_start + 5]) + 7
        for case, cut in (("inside the record, in a line", middle_offset),
                          ("before the record", heading_offset // 2), ("to nothing", 0)):
            with self.subTest(cut=case):
                folder = self.make_folder()
                run = Run(self, folder=folder)
                # The last entry once, whole.
                run.to_author_menu()
                keys = ["Down"] * 259
                run.session.send(*keys)
                for key in keys:
                    run.menu.press(key)
                run.choose()
                self.assertEqual(run.entry, 260)
                whole = run.viewer.record.lines
                self.assertEqual(whole[-1], self.END_OF_RECORD)
                run.leave_viewer()

                with open(os.path.join(folder, "sf.txt"), "r+b") as f:
                    f.truncate(cut)
                before = snapshot(folder)
                run.to_author_menu()  # opens at entry 260 again
                self.assertEqual(run.menu.selected, 260)
                run.choose()
                shown = run.viewer.record.lines
                self.assertEqual(shown[-1], self.END_OF_RECORD)
                if cut > heading_offset:
                    # Lines 1-5 whole, and 7 bytes of the sixth.
                    kept = data[heading_offset:cut].split(b"\r\n")
                    self.assertEqual([re.sub(rb"\xff.", b"", line, flags=re.DOTALL) for line in shown[:-1]], kept)
                    self.assertEqual(shown[:5], whole[:5])
                else:
                    self.assertEqual(shown, [self.END_OF_RECORD])
                run.session.send("C-NPage", "Up")
                for key in ("C-NPage", "Up"):
                    run.viewer.press(key)
                run.grid.page(run.viewer)
                run.expect_settled("the record cut short")
                run.quit()
                self.assertEqual(snapshot(folder), before)


class SaveFaults(FaultTest):
    """Saves that cannot be done: "Error", a key, and nothing changed."""

    def type_name(self, run, name):
        run.session.send_text(name)
        run.session.send(*["DC"] * 5)
        for key in list(name) + ["DC"] * 5:
            run.field.press(key)
        run.grid.field(run.field.text)
        run.expect("the name typed")
        self.assertEqual(run.field.text.rstrip(), name)

    def save_fails(self, run):
        before = snapshot(run.folder)
        temp = os.path.join(run.folder, TEMP)
        temp_bytes = None
        if os.path.exists(temp):
            with open(temp, "rb") as f:
                temp_bytes = f.read()
        run.session.send("Enter")
        run.grid.error()
        run.expect("the error text")
        run.session.send("F4")  # any key at all goes back to the menu
        run.grid.main_menu(1)
        run.where = "main menu"
        run.expect_settled("the main menu after the error")
        self.assertEqual(snapshot(run.folder), before)
        if temp_bytes is None:
            self.assertFalse(os.path.exists(temp))
        else:
            with open(temp, "rb") as f:
                self.assertEqual(f.read(), temp_bytes)

    def save_works(self, run, name):
        """The same record saved where it can be: so the failure was the place's."""
        with open(os.path.join(run.folder, TEMP), "rb") as f:
            record = f.read()
        run.open_field()
        self.type_name(run, name)
        run.session.send("Enter")
        run.grid.main_menu(1)
        run.where = "main menu"
        run.expect_settled("the main menu after the save")
        self.assertFalse(os.path.exists(os.path.join(run.folder, TEMP)))
        with open(os.path.join(run.folder, name), "rb") as f:
            self.assertEqual(f.read(), record)

    def end(self, run):
        before = snapshot(run.folder)
        run.quit()
        self.assertEqual(snapshot(run.folder), before)

    def test_temp_file_removed_between_the_view_and_the_save(self):
        run = Run(self, folder=self.make_folder())
        run.to_viewer()
        run.leave_viewer()
        os.remove(os.path.join(run.folder, TEMP))
        run.open_field()
        self.type_name(run, "GONE.TXT")
        self.save_fails(run)
        self.assertFalse(os.path.exists(os.path.join(run.folder, "GONE.TXT")))
        self.end(run)

    def test_save_into_a_read_only_folder(self):
        folder = self.make_folder(owner_nobody=True)
        read_only = os.path.join(folder, "ro")
        writable = os.path.join(folder, "rw")
        os.mkdir(read_only, 0o755)
        os.mkdir(writable, 0o755)
        if os.geteuid() == 0:
            os.chown(writable, *nobody())
        else:
            os.chmod(read_only, 0o555)
        run = Run(self, folder=folder, command_prefix=self.unprivileged(folder))
        run.to_field()
        self.type_name(run, "ro/KEEP.TXT")
        self.save_fails(run)
        self.assertEqual(os.listdir(read_only), [])
        self.save_works(run, "rw/KEEP.TXT")
        self.end(run)

    def test_save_onto_another_file_system(self):
        # A rename cannot move a file to another device: "Error", and the
        # record stays where it is.
        folder = self.make_folder()
        other = os.path.join(folder, "fs")
        os.mkdir(other)
        self.mounted("-t", "tmpfs", "-o", "size=64k", "tmpfs", other)
        run = Run(self, folder=folder)
        run.to_field()
        self.type_name(run, "fs/KEEP.TXT")
        self.save_fails(run)
        self.assertEqual(os.listdir(other), [])
        self.save_works(run, "KEEP.TXT")
        self.end(run)

    def test_a_record_that_another_program_wrote_is_not_saved(self):
        # Two programs in one folder share "$tmp.txt": each saves only its own.
        folder = self.make_folder()
        first = Run(self, folder=folder)
        first.to_viewer()
        first.leave_viewer()
        second = Run(self, folder=folder)
        second.to_viewer(2)
        second.leave_viewer()
        first.open_field()
        self.type_name(first, "MINE.TXT")
        self.save_fails(first)
        self.save_works(second, "THEIRS.TXT")
        self.end(first)
        self.end(second)

    def test_save_onto_a_name_that_appears_at_the_last_moment(self):
        run = Run(self, folder=self.make_folder())
        run.to_field()
        self.type_name(run, "LATE.TXT")
        with open(os.path.join(run.folder, "LATE.TXT"), "wb") as f:
            f.write(b"written by someone else\r\n")
        self.save_fails(run)
        with open(os.path.join(run.folder, "LATE.TXT"), "rb") as f:
            self.assertEqual(f.read(), b"written by someone else\r\n")
        self.save_works(run, "EARLY.TXT")
        self.end(run)

class SignalsDuringFileWork(FaultTest):
    """A signal ends the program at once whatever file work it is in: a copy
    through a catalogue of 64 GiB without a line end, the indexing of a
    catalogue of one's own. The interrupted call is never reported as a read
    error."""

    def ends_on(self, run, signal_number):
        pid = run.session.program_pid()

        def kill_if_left():
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)

        self.addCleanup(kill_if_left)
        time.sleep(0.5)  # well into the work
        self.assertFalse(run.session.exited())
        run.session.kill(signal_number)
        self.assertEqual(run.session.wait_exit(timeout=3), 128 + signal_number)
        self.assertEqual(run.session.terminal_restored(), [])
        self.assertEqual(run.session.output_lines(), [])

    def start_a_copy_through_64_gib(self):
        # The two header lines, then a hole: zeroes, and no line end. The
        # first record is copied from there, into a new file that must go.
        folder = self.make_folder()
        with open(os.path.join(folder, "sf.txt"), "r+b") as f:
            f.truncate(0)
            f.write(b"header\r\nheader\r\n")
            f.truncate(64 << 30)
        run = Run(self, folder=folder)
        run.to_author_menu()
        run.session.send("Enter")
        return folder, run

    def test_a_copy_through_64_gib(self):
        folder, run = self.start_a_copy_through_64_gib()
        self.ends_on(run, signal.SIGTERM)
        self.assertEqual(os.listdir(folder), ["sf.txt"])

    def test_a_fault_during_the_copy_leaves_no_new_file_either(self):
        # SIGQUIT keeps its core dump, so the program dies of it rather than
        # ending in order; the half-written record goes all the same.
        folder, run = self.start_a_copy_through_64_gib()
        time.sleep(0.5)
        self.assertTrue(any(name.startswith(".$tmp.txt.") for name in os.listdir(folder)))
        run.session.kill(signal.SIGQUIT)
        self.assertEqual(run.session.wait_exit(timeout=3), 128 + signal.SIGQUIT)
        self.assertEqual(run.session.terminal_restored(), [])
        self.assertEqual([name for name in os.listdir(folder) if name.startswith(".$tmp")], [])

    def test_a_signal_while_a_catalogue_is_indexed(self):
        # A catalogue of 1 GiB, all of it a hole: its reading takes a second
        # or so, and its reading thread runs all through it.
        folder = self.make_folder()
        path = os.path.join(folder, "shelf.txt")
        with open(path, "wb") as f:
            f.truncate(1 << 30)
        for signal_number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=signal_number), \
                    Session([program("tomeloom"), "--catalogue", "shelf.txt"], cwd=folder) as s:
                deadline = time.monotonic() + 5
                read = 0
                while read == 0 and time.monotonic() < deadline:
                    pid = s.program_pid()
                    with contextlib.suppress(OSError, TypeError):
                        with open("/proc/%d/io" % pid) as f:
                            read = next(int(line.split()[1]) for line in f if line.startswith("rchar:"))
                    time.sleep(0.002)
                time.sleep(0.05)
                with open("/proc/%d/io" % pid) as f:
                    read = next(int(line.split()[1]) for line in f if line.startswith("rchar:"))
                self.assertLess(read, 1 << 30, "the file was read before the signal came")
                s.kill(signal_number)
                self.assertEqual(s.wait_exit(timeout=3), 128 + signal_number)
                self.assertEqual(s.terminal_restored(), [])
                # Before the terminal is taken the signal's own action ends
                # the program, and the shell may say so; the program says nothing.
                self.assertEqual([line for line in s.output_lines() if line != "Terminated"], [])


if __name__ == "__main__":
    unittest.main()
