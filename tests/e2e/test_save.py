"""Keeping the last record under a new name, end to end: the screen and the
folder's files after each way a save can go."""

import os
import unittest

from tmux_harness import Session, expected_style, program, work_folder

ERROR = "      Error      "
VIEWER_HELP = " Down/Up     PAGE Down/Up      CTRL PAGE  Down/Up    Esc-return"


class SaveTest(unittest.TestCase):
    def setUp(self):
        self.folder_context = work_folder()
        self.folder = self.folder_context.__enter__()
        self.addCleanup(self.folder_context.__exit__, None, None, None)
        self.session = Session([program("tomeloom")], cwd=self.folder)
        self.addCleanup(self.session.close)
        self.session.wait_for_text("Authors names")

    def files(self):
        return sorted(os.listdir(self.folder))

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def view_a_record(self):
        """Authors names, the first entry, then back: returns "$tmp.txt"'s bytes."""
        s = self.session
        s.send("Enter")
        s.wait_for_text("Enter - Author lists")
        s.send("Enter")
        s.wait_until(lambda screen: screen.text(25).startswith(VIEWER_HELP), what="the viewer")
        s.send_escape()
        s.wait_for_text("Esc - quit to WIN95")
        return self.read("$tmp.txt")

    def open_field(self):
        s = self.session
        s.send("Down", "Down", "Enter")
        screen = s.wait_until(lambda screen: screen.text(9, 15, 26) == "*.TXT       ", what="the save field")
        self.assertEqual(screen.cell(15, 9).style(), expected_style(0x6F))
        self.assertEqual(s.cursor(), (True, 15, 9))

    def type_name(self, name):
        """Types name in front of the preset and deletes the preset."""
        self.session.send_text(name)
        self.session.send(*["DC"] * 5)
        self.session.wait_until(lambda screen: screen.text(9, 15, 26).rstrip() == name, what="the typed name")

    def assert_error_then_menu(self):
        s = self.session
        screen = s.wait_until(lambda screen: screen.text(9, 10, 26) == ERROR, what="the error text")
        for column in range(10, 27):
            self.assertEqual(screen.cell(column, 9).style(), expected_style(0x4F))
        s.send("a")  # any key leads back to the main menu, and does nothing else
        screen = s.wait_for_text("Save last select ")
        self.assertEqual(screen.text(9, 10, 26), "Save last select ")

    def assert_saved_silently(self):
        screen = self.session.wait_for_text("Save last select ")
        self.assertNotIn("Error", screen.joined())

    def test_the_preset_is_no_valid_name(self):
        record = self.view_a_record()
        self.open_field()
        self.session.send("Enter")
        self.assert_error_then_menu()
        self.assertEqual(self.files(), ["$tmp.txt", "sf.txt"])
        self.assertEqual(self.read("$tmp.txt"), record)

    def test_a_new_name_keeps_the_record_and_a_second_save_fails(self):
        record = self.view_a_record()
        self.open_field()
        self.type_name("KEEP.TXT")
        self.session.send("Enter")
        self.assert_saved_silently()
        self.assertEqual(self.files(), ["KEEP.TXT", "sf.txt"])
        self.assertEqual(self.read("KEEP.TXT"), record)
        # Without a new view there is nothing left to save.
        self.open_field()
        self.type_name("AGAIN.TXT")
        self.session.send("Enter")
        self.assert_error_then_menu()
        self.assertEqual(self.files(), ["KEEP.TXT", "sf.txt"])

    def test_an_existing_name_is_never_replaced(self):
        with open(os.path.join(self.folder, "OLD.TXT"), "wb") as f:
            f.write(b"precious\r\n")
        record = self.view_a_record()
        self.open_field()
        self.type_name("OLD.TXT")
        self.session.send("Enter")
        self.assert_error_then_menu()
        self.assertEqual(self.files(), ["$tmp.txt", "OLD.TXT", "sf.txt"])
        self.assertEqual(self.read("OLD.TXT"), b"precious\r\n")
        self.assertEqual(self.read("$tmp.txt"), record)

    def test_esc_saves_all_the_same(self):
        record = self.view_a_record()
        self.open_field()
        self.type_name("ESC.TXT")
        self.session.send_escape()
        self.assert_saved_silently()
        self.assertEqual(self.files(), ["ESC.TXT", "sf.txt"])
        self.assertEqual(self.read("ESC.TXT"), record)

    def test_a_name_with_an_accented_letter(self):
        record = self.view_a_record()
        self.open_field()
        self.type_name("café.txt")
        self.session.send("Enter")
        self.assert_saved_silently()
        self.assertEqual(self.files(), ["café.txt", "sf.txt"])
        self.assertEqual(self.read("café.txt"), record)

    def test_quit_after_saving(self):
        self.view_a_record()
        self.open_field()
        self.type_name("Q.TXT")
        self.session.send("Enter")
        self.assert_saved_silently()
        self.session.send("Down", "Down", "Down", "Enter")
        self.assertEqual(self.session.wait_exit(), 0)
        self.assertEqual(self.session.terminal_restored(), [])
        self.assertEqual(self.files(), ["Q.TXT", "sf.txt"])


if __name__ == "__main__":
    unittest.main()
