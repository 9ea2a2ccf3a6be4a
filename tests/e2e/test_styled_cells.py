"""Styles beyond the PC's attribute on a real terminal: effects, 256 colours and
24-bit colours reach tmux's screen as the description allows, and no effect
stays on past its word (a program of the tests' own puts the cells in the
console)."""

import os
import unittest

from tmux_harness import Session, build_dir, work_folder

WORDS = ("bold", "underline", "italic", "dim", "strike", "reverse", "colour", "rgb", "both")
EFFECTS = ("bold", "underline", "italic", "dim", "strike", "reverse")


class StyledCells(unittest.TestCase):
    def shown(self, term="tmux-256color", env=None):
        """Each word's cells and the plain bar after it, by word."""
        with work_folder(with_catalogue=False) as folder:
            command = [os.path.join(build_dir(), "tests", "styled_cells")]
            with Session(command, cwd=folder, term=term, env=env) as s:
                s.wait_for_text("both|")
                screen = s.settle()
                words = {}
                for row, word in enumerate(WORDS, 1):
                    self.assertEqual(screen.text(row, 1, len(word) + 1), word + "|")
                    cells = [screen.cell(column, row) for column in range(1, len(word) + 1)]
                    self.assertEqual(len(set(c[1:] for c in cells)), 1, "%s: one style for the word" % word)
                    words[word] = (cells[0], screen.cell(len(word) + 1, row))
                s.send("Escape")
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(s.terminal_restored(), [])
                return words

    def effects_on(self, cell):
        return [name for name in EFFECTS if getattr(cell, name)]

    def assertPlainBar(self, words):
        for word, (_, bar) in words.items():
            self.assertEqual((self.effects_on(bar), bar.fg, bar.bg), ([], 7, 0), "the bar after %r" % word)

    def test_effects_and_256_colours_under_tmux(self):
        words = self.shown()
        for effect in EFFECTS:
            cell = words[effect][0]
            self.assertEqual(self.effects_on(cell), [effect])
            self.assertEqual((cell.fg, cell.bg), (7, 0), effect)
        self.assertEqual((words["colour"][0].fg, words["colour"][0].bg), (196, 25))
        # No 24-bit colour in the description: the nearest of 256.
        self.assertEqual((words["rgb"][0].fg, words["rgb"][0].bg), (23, 220))
        both = words["both"][0]
        self.assertEqual((self.effects_on(both), both.fg, both.bg), (["bold", "underline"], 11, 4))
        self.assertPlainBar(words)

    def test_24_bit_colour_where_the_terminal_says_it_has_it(self):
        for term, env in (("tmux-256color", {"COLORTERM": "truecolor"}), ("tmux-direct", None)):
            with self.subTest(term=term, env=env):
                words = self.shown(term, env)
                self.assertEqual((words["rgb"][0].fg, words["rgb"][0].bg), ((18, 52, 86), (255, 204, 0)))
                self.assertEqual((words["colour"][0].fg, words["colour"][0].bg),
                                 (196, 25) if env else ((255, 0, 0), (0, 95, 175)))
                self.assertPlainBar(words)

    def test_eight_colours_take_the_nearest_and_bold_for_bright(self):
        words = self.shown("screen")
        self.assertEqual(self.effects_on(words["italic"][0]), [], "screen has no italic")
        self.assertEqual(self.effects_on(words["underline"][0]), ["underline"])
        colour = words["colour"][0]
        self.assertEqual((self.effects_on(colour), colour.fg, colour.bg), (["bold"], 1, 4))
        self.assertPlainBar(words)


if __name__ == "__main__":
    unittest.main()
