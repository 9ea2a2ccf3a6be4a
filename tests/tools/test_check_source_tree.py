"""The source tree check: this tree passes, and each broken rule in a small
tree of its own is named with its file and line."""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ.get("TOMELOOM_SOURCE_DIR",
                            os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CHECKER = os.path.join(SOURCE_DIR, "tools", "check_source_tree.py")

README = "SSSS names the source file (0001 driver.cpp, 0002 extract.cpp,\n0009 pager.cpp).\n"
NUMBER = "constexpr uint16_t SourceNumber(ThisSourceFile) {{ return {}; }}\n"

# A tree that keeps every rule, comments that would break them included.
GOOD = {
    "README.md": README,
    "src/platform/files.h": '#include <cstdint>\n// #include "app/driver.h"\n'
                            "//   " + NUMBER.format(2),
    "src/screen/direct_write.h": '#include "platform/files.h"\n',
    "src/viewer/pager.cpp": '#include "viewer/pager.h"\n#include "screen/direct_write.h"\n'
                            + NUMBER.format("0x0009"),
    "src/app/driver.cpp": '#include "viewer/pager.h"\n#include "platform/files.h"\n'
                          + NUMBER.format(1),
    "src/app/extract.cpp": NUMBER.format(2),
}

CASES = [
    # (name, files changed or added, substrings of one message line)
    ("upward include", {"src/screen/direct_write.h": '#include "platform/files.h"\n#include "app/driver.h"\n'},
     ["src/screen/direct_write.h:2: includes app/driver.h", "app is above screen"]),
    ("include from beside", {"src/widgets/list_menu.cpp": '#include "viewer/pager.h"\n'},
     ["src/widgets/list_menu.cpp:1: includes viewer/pager.h", "viewer is beside widgets"]),
    ("include of no folder", {"src/app/main.cpp": '#include "driver.h"\n'},
     ["src/app/main.cpp:1: includes driver.h, which is in no floor"]),
    ("folder on no floor", {"src/extras/more.h": "\n"}, ["src/extras/more.h:1: src/extras is on no floor"]),
    ("number taken twice", {"src/app/extract.cpp": NUMBER.format(1)},
     ["src/app/extract.cpp:1: source number 0001 is src/app/driver.cpp's too"]),
    ("number not the README's", {"src/viewer/pager.cpp": NUMBER.format(8)},
     ["src/viewer/pager.cpp:1: source number 0008", "README.md lists pager.cpp as 0009"]),
    ("renamed file", {"src/app/extract.cpp": "", "src/app/extraction.cpp": NUMBER.format(2)},
     ["src/app/extraction.cpp:1: source number 0002", "lists no number for extraction.cpp"]),
    ("README without numbers", {"README.md": "Nothing here.\n"}, ["README.md: lists no source numbers"]),
]


def run_checker(root):
    return subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)


class SourceTreeCheck(unittest.TestCase):
    def test_this_tree_keeps_the_rules(self):
        done = run_checker(SOURCE_DIR)
        self.assertEqual((done.returncode, done.stderr), (0, ""))

    def test_each_broken_rule_is_named_with_its_place(self):
        self.assertEqual(self.run_tree({}).returncode, 0)
        for name, change, expected in CASES:
            with self.subTest(name):
                done = self.run_tree(change)
                self.assertEqual(done.returncode, 1, done.stderr)
                lines = done.stderr.splitlines()
                self.assertTrue(any(all(e in line for e in expected) for line in lines),
                                f"no line holds {expected}:\n{done.stderr}")

    def run_tree(self, change):
        with tempfile.TemporaryDirectory() as root:
            for path, text in {**GOOD, **change}.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            return run_checker(root)


if __name__ == "__main__":
    unittest.main()
