#!/usr/bin/env python3
"""A UTF-8 text file of an exact size for the benchmarks: LF lines of Cyrillic,
Greek and Chinese words, each line beginning with its number.

    bench/utf8_text.py SIZE PATH [--seed N]

Most lines take 8 to 76 columns (Chinese characters two each), some none and
some 90 to 220, wider than a terminal. Words are capitalised now and then.
The file's last line is LAST_LINE after its number: its words occur on no
other line, in any case, so a search for them finds that line alone. The
output is the same for the same size and seed on every machine.

compare-pagers and the search benchmark write their files with this script.
Python 3 standard library only.
"""

import argparse
import random
import sys

# The last line's words; "ё", "ώ" and "艦" are in no syllable below.
LAST_WORDS = "ЗВЁЗДНЫЙ Корабль ΑΣΤΡΑΠΉ ΏΡΑ 星艦"
LAST_LINE = LAST_WORDS + " летит дальше"

CYRILLIC = ["ка", "ло", "ми", "ра", "тен", "во", "ши", "ан", "ел", "дор", "кви", "не",
            "та", "ус", "бер", "гал", "ищ", "ом", "ур", "зен", "па", "фи", "ст", "ер",
            "жу", "эй", "ця", "ых", "ъю", "ль"]
GREEK = ["κα", "λο", "μι", "ρα", "τεν", "βο", "σι", "αν", "ελ", "δορ", "κυ", "νε",
         "θα", "υς", "βερ", "γαλ", "ξι", "ομ", "ουρ", "ζεν", "πα", "φι", "στ", "ερ",
         "ψη", "χω", "ηδ", "έτ", "ίν", "όσ"]
CHINESE = list("的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生"
               "会自着去之过家学对可她里后小么心多天而能好都然没日于起还发成事只作当想看文无"
               "开手十用主行方又如前所本见经头面公同三已老从动两长知民样现分将外但身些与高意")

MIB = 1 << 20


def width(text):
    return sum(2 if "\u4e00" <= c <= "\u9fff" else 1 for c in text)


def words(rng, syllables, count):
    found = set()
    while len(found) < count:
        found.add("".join(rng.choice(syllables) for _ in range(rng.randint(1, 4))))
    return sorted(found)


def line_pool(seed, count=4099):
    """Line texts without numbers or line ends."""
    rng = random.Random(seed)
    scripts = [words(rng, CYRILLIC, 2000), words(rng, GREEK, 2000),
               ["".join(rng.choice(CHINESE) for _ in range(rng.randint(1, 3))) for _ in range(2000)]]
    pool = []
    for _ in range(count):
        roll = rng.random()
        target = 0 if roll < 0.06 else rng.randint(8, 76) if roll < 0.94 else rng.randint(90, 220)
        script = scripts[rng.choices((0, 1, 2), weights=(45, 30, 25))[0]]
        text = ""
        while width(text) < target:
            word = rng.choice(script)
            if rng.random() < 0.08:
                word = word.capitalize() + rng.choice([",", ".", ";", ":"])
            text = f"{text} {word}" if text else word
        while width(text) > target:
            text = text[:-1]
        pool.append(text.rstrip().encode())
    return pool


def write(out, size, seed):
    pool = line_pool(seed)
    last = LAST_LINE.encode()
    written = 0
    number = 0
    # Room at the end for a filler line and the last one.
    while size - written > 1024:
        lines = []
        block = 0
        while block < 4 * MIB and size - written - block > 1024:
            line = b"%d %s\n" % (number, pool[(number * 2654435761) % len(pool)])
            lines.append(line)
            block += len(line)
            number += 1
        out.write(b"".join(lines))
        written += block
    tail = b"%d %s\n" % (number + 1, last)
    filler = size - written - len(tail)
    if filler >= 2:
        out.write(b"%s\n" % (b"x" * (filler - 1)))
    elif filler == 1:
        out.write(b"\n")
    out.write(tail)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Writes a UTF-8 text file of SIZE bytes to PATH.")
    parser.add_argument("size", type=int)
    parser.add_argument("path")
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args(argv)
    if args.size < 200:
        parser.error("SIZE: at least 200 bytes")
    with open(args.path, "wb", buffering=8 * MIB) as out:
        write(out, args.size, args.seed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
