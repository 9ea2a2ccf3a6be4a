#!/usr/bin/env python3
"""Writes the sample catalogue: data/sf.txt and its table data/catalogue.tsv.

Run from anywhere:

    python3 tools/make_sample_catalogue.py            # writes into data/
    python3 tools/make_sample_catalogue.py --out DIR  # writes into DIR

Both files are committed; the script is kept so that they can be made again.
It uses nothing but Python's standard library and a fixed seed, so every run
gives the same bytes.

Every name and title is invented: surnames, places and many title words are
built from syllables, given names come from a list of ordinary first names,
and the rest of the titles from a small word list.

sf.txt is code page 437 with CR LF line ends: two header lines, then 260
records in menu order. A record is a heading line that names its entry, the
book lines, and an end marker line that begins with the bytes 0xFB 0xFC.
Record i takes StartLine[i + 1] - StartLine[i] lines (16 to 340), so the
table's start lines (heading line + 1) run from 4 to 14428.

catalogue.tsv holds one row per entry: the menu text (a leading blank, then
the name in reading order), a TAB and the start line; LF line ends.
"""

import argparse
import os
import random
import re
import unicodedata

SEED = 19580417
ENTRIES = 260
FIRST_START = 4
LAST_START = 14428
MIN_GAP = 16
MAX_GAP = 340
MENU_MIN = 9
MENU_MAX = 38
# Lines stay within the reader's 255 bytes even with all 38 bytes of colour
# escapes that the tag highlighter can add to one line.
LINE_MAX = 255 - 38
LAST_RECORD_BODY = 31

MARKER = "\u221a\u207f"  # 0xFB 0xFC in code page 437: √ⁿ
READ_MARK = "\u221a"     # 0xFB alone: the owner's "read" tick, not a marker

HEADER = [
    "TOMELOOM SAMPLE CATALOGUE - science-fiction authors and their books",
    "All authors, names and titles in this file are invented; no real person or book is meant.",
]

GIVEN = """Ada Agnes Alban Aldo Alma Ambrose Anselm Astrid Basil Bea Bram Cassia
Cecil Clement Cora Cyril Dagny Delia Dorian Edda Edwin Elspeth Emil Enid Ezra
Fenna Felix Flora Gideon Greta Hal Hedda Ida Ines Ivo Jasper Jonas Judith Kasimir
Lars Leona Linus Lorna Lucian Mabel Magnus Marta Milo Mira Nell Nils Odile Oren
Otto Pia Quentin Rhoda Rosalind Rufus Selma Silas Tamsin Thea Tobias Ulla Vera
Viggo Wanda Wendel Yara Zofia Abel Berit Casimir Dov Elin Frida Gunnar Hester
Imre Juno Kit Lena Maud Nico Orla Petra Rolf Sabine Teodor Una Valter Wilma
Ansel Brigid Corin Dafydd Eero Fay Gwen Hollis Ilse Joss Kerstin Leif Marit
Noor Oswin Perrin Rhian Sten Tove Ulf Vida""".split()
# Given names that appear with their accents in headings; menus show them plain.
GIVEN_ACCENTED = ["Ren\u00e9e", "J\u00fcrgen", "In\u00e9s", "Zo\u00eb", "Bj\u00f6rn",
                  "Ana\u00efs", "Jos\u00e9", "Hel\u00e8ne"]
MIDDLE = """Alder Beryl Corvin Dunstan Esmond Fern Garnet Hale Iona Jory Kestrel
Linden Morrow Nerys Orrin Pell Quill Rowan Sorrel Tarrant Verity Wren""".split()

ONSETS = ["b", "br", "c", "cr", "d", "dr", "f", "fl", "g", "gr", "h", "k", "l", "m",
          "n", "p", "pr", "qu", "r", "s", "st", "t", "tr", "v", "w", "th", "sh", "ch"]
SOFT_ONSETS = ["l", "n", "r", "m", "v", "d", "th", "s", "qu", "b", "t", "g", "w"]
VOWELS = ["a", "e", "i", "o", "u", "a", "e", "o", "ai", "ea", "ou"]
CODAS = ["", "", "", "l", "n", "r", "s", "m", "rr", "ll", "nd", "rn", "st", "sk", "x"]
SOFT_CODAS = ["", "", "l", "n", "r", "s", "x", "th"]
ENDINGS = ["by", "ford", "wick", "more", "ley", "ton", "ham", "well", "stone", "croft",
           "mere", "holt", "en", "el", "on", "ar", "ane", "ish", "ett", "ing", "ard",
           "ow", "er", "ond", "ell", "is", "amy", "ith", "ard", "an", "ery"]
# Letter runs that no reader would take for a name.
UNSPEAKABLE = re.compile(r"[aeiou]{3}|ii|uu|aa|quu|quo|qu[^aeio]|[^aeiouy]{4}")
ACCENTS = {"e": ["\u00e9", "\u00e8", "\u00ea"], "u": ["\u00fc"], "o": ["\u00f6", "\u00f4"],
           "a": ["\u00e4", "\u00e2", "\u00e5"], "i": ["\u00ef"], "n": ["\u00f1"],
           "c": ["\u00e7"]}

ADJECTIVES = """Glass Copper Hollow Silent Drowned Ashen Burning Cold Last Ninth Iron
Velvet Broken Distant Amber Crimson Salt Paper Patient Sleeping Wandering Brass
Quiet Bitter Pale Sunken Hidden Restless Shattered Tin Orbital Electric Radiant
Feral Grey Lunar Tidal Frozen Ancient Second Thirteenth Lantern-lit Gilded
Rusted Woven Singing Weightless Inverted Borrowed""".split()
NOUNS = """Orchard Meridian Lantern Engine Harbour Clock Garden Tower Moon Star Gate
Machine Archive Circuit Voyage Signal Colony Drift Exile Harvest Labyrinth Mirror
Orbit Pilgrim Reckoning Shore Spire Tide Vault Wanderer Witness Beacon
Cartographer Dynasty Envoy Furnace Heresy Kingdom Mariner Oracle Sentinel
Tapestry Threshold Winter Citadel Caravan Lighthouse Foundry Atlas Bellwether
Orrery Lodestone Sextant Aviary Granary""".split()
VESSELS = ["Mariner", "Caravan", "Lighthouse", "Envoy", "Pilgrim", "Wanderer", "Orrery"]
NUMBERS = ["Two", "Three", "Five", "Seven", "Nine", "Eleven", "Twelve", "Forty"]
PLACE_WORDS = ["Port", "Cape", "New", "Old", "North", "Upper", "Saint"]
PRIZES = ["Corvane Award", "Pellam Prize", "Tesserine Medal", "Golden Orrery",
          "Halberd Award", "Lumen Prize", "Quessary Cup"]
READING_LISTS = ["Best of the Decade list", "Fifty Essential Novels", "club reading list",
                 "Readers' Poll top ten", "Critics' Shelf", "Core Collection"]
COUNTRIES = ["US", "UK", "Canadian", "Australian", "Irish", "Scottish", "Welsh",
             "New Zealand", "South African"]
PROFESSIONS = ["engineer", "schoolteacher", "radio playwright", "journalist",
               "physician", "astronomer", "merchant seaman", "librarian",
               "advertising copywriter", "translator"]
MARKER_TAILS = [" end", "--------", " ", " checked 3/96", "==="]

SERIES_HEADINGS = [
    # (menu text, heading line, kind)
    (" Anthology Series", "ANTHOLOGY SERIES - original anthologies, by editor", "anthologies"),
    (" Brasswing Chronicles", "BRASSWING CHRONICLES - shared-world series, various hands",
     "series"),
    (" Films and Serials", "FILMS AND SERIALS - screen versions of catalogued books", "films"),
    (" Starfall Cycle", "STARFALL CYCLE - shared-world series, various hands", "series"),
    (" Tidewater Universe", "TIDEWATER UNIVERSE - linked novels by several authors", "series"),
]
JOINT_ENTRIES = 10
PSEUDONYM_ENTRIES = 2


def plural(noun):
    if noun.endswith(("s", "x", "sh", "ch")):
        return noun + "es"
    if noun.endswith("y") and noun[-2] not in "aeiou":
        return noun[:-1] + "ies"
    return noun + "s"


def article(word):
    return "An" if word[0] in "AEIOU" else "A"


def plain(text):
    """The ASCII form that menus show: accents dropped."""
    decomposed = unicodedata.normalize("NFKD", text)
    return "".join(c for c in decomposed if not unicodedata.combining(c))


class Maker:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.used_surnames = set()

    # Words ---------------------------------------------------------------

    def syllable(self):
        r = self.rng
        return r.choice(ONSETS) + r.choice(VOWELS) + r.choice(CODAS)

    def soft_syllable(self):
        r = self.rng
        return r.choice(SOFT_ONSETS) + r.choice(VOWELS[:8]) + r.choice(SOFT_CODAS)

    def accent(self, word):
        r = self.rng
        spots = [i for i, c in enumerate(word) if c in ACCENTS and i > 0]
        if not spots:
            return word
        i = r.choice(spots)
        return word[:i] + r.choice(ACCENTS[word[i]]) + word[i + 1:]

    def invented_word(self, accented_chance=0.0):
        r = self.rng
        shape = r.random()
        first = r.choice(ONSETS) + r.choice(VOWELS)
        if shape < 0.4:
            word = first + r.choice(["", "", "l", "n", "r", "s", "m"]) + self.soft_syllable()
        elif shape < 0.85:
            word = first + r.choice(CODAS) + r.choice(ENDINGS)
        else:
            word = first + r.choice(["ck", "rr", "sk", "nd", "rn", "ll", "x", "st"])
        if len(word) < 4:
            word += r.choice(ENDINGS)
        if UNSPEAKABLE.search(word):
            return self.invented_word(accented_chance)
        word = word.capitalize()
        if r.random() < accented_chance:
            word = self.accent(word)
        return word

    def surname(self):
        while True:
            name = self.invented_word(accented_chance=0.05)
            key = plain(name).lower()
            if 3 <= len(name) <= 11 and key not in self.used_surnames:
                self.used_surnames.add(key)
                return name

    def place(self):
        r = self.rng
        while True:
            name = self.invented_word(accented_chance=0.04)
            if r.random() < 0.15:
                name = r.choice(PLACE_WORDS) + " " + name
            if len(name) <= 16:
                return name

    def given(self):
        r = self.rng
        if r.random() < 0.04:
            return r.choice(GIVEN_ACCENTED)
        return r.choice(GIVEN)

    def title(self, long_ok=True):
        r = self.rng
        a, n, n2 = r.choice(ADJECTIVES), *r.sample(NOUNS, 2)
        forms = [
            lambda: f"The {a} {n}",
            lambda: f"{n} of {self.place()}",
            lambda: f"The {plural(n)} of {self.place()}",
            lambda: f"{a} {plural(n)}",
            lambda: f"{article(n)} {n} for {self.given()}",
            lambda: f"The {self.place()} {n}",
            lambda: self.place(),
            lambda: f"Beyond {self.place()}",
            lambda: f"The {n} and the {n2}",
            lambda: f"{r.choice(NUMBERS)} {a} {plural(n)}",
            lambda: f"Return to {self.place()}",
            lambda: f"{self.given()} {self.invented_word()} and the {a} {n}",
        ]
        if long_ok and r.random() < 0.12:
            forms = [
                lambda: f"When the {plural(n)} of {self.place()} Fell {r.choice(['Silent', 'Dark', 'Still'])}",
                lambda: f"The Last Voyage of the {a} {r.choice(VESSELS)} from {self.place()}",
                lambda: f"The {a} Years of {self.given()} {self.invented_word()}, {n} of {self.place()}",
            ]
        return r.choice(forms)()

    # Tags, now and then in another letter case as a hand-kept file has them

    def tag(self, text):
        r = self.rng
        if r.random() < 0.015:
            variants = {"[C]": "[c]", "[A]": "[a]", "[O]": "[o]", "[NF]": "[Nf]",
                        "[NSF]": "[nsf]", "[CP]": "[cp]", "[movie]": "[Movie]"}
            return variants.get(text, text)
        return text

    def aka(self):
        r = self.rng
        return r.choice(["AKA ", "Aka "]) if r.random() < 0.12 else "aka "

    def lists(self):
        r = self.rng
        return r.choice(["lists:", "LISTS:"]) if r.random() < 0.08 else "Lists:"

    def year_text(self, year):
        if self.rng.random() < 0.01:
            return f"[{str(year)[:3]}?]"
        return f"[{year}]"

    # Record bodies ---------------------------------------------------------

    def plan_career(self):
        r = self.rng
        born = r.randint(1885, 1962)
        start = min(1988, born + r.randint(19, 30))
        died = None
        if born < 1912 or (born < 1930 and r.random() < 0.75):
            died = min(1996, born + r.randint(48, 92))
        end = died if died else 1997
        return born, died, start, end

    def dates(self, born, died):
        if died:
            return f"({born}-{died})"
        return f"(b. {born})"

    def story_list(self, count, first_year, last_year):
        r = self.rng
        stories = []
        for _ in range(count):
            story = self.title(long_ok=False)
            if r.random() < 0.3:
                story += f" [{r.randint(first_year, last_year)}]"
            stories.append(story)
        return stories

    def contents_lines(self, room, year, most=6):
        """Contents of a collection or anthology: long lines, sometimes a TAB."""
        r = self.rng
        lines = []
        for _ in range(room):
            stories = self.story_list(r.randint(2, most), min(year, max(1900, year - 15)), year)
            indent = "\t" if r.random() < 0.3 else "      "
            lead = r.choice(["contents: ", "incl. ", "", ""])
            line = indent + lead + "; ".join(stories)
            while len(line) > LINE_MAX:
                stories.pop()
                line = indent + lead + "; ".join(stories)
            lines.append(line)
        return lines

    def book_line(self, kind, year, by=None):
        r = self.rng
        title = self.title()
        if kind == "novel" and r.random() < 0.05:
            title = f"{title} {self.aka()}{self.title(long_ok=False)}"
        kind_tag = {"C": "[C]", "A": "[A]", "O": "[O]", "NF": "[NF]", "NSF": "[NSF]",
                    "CP": "[CP]", "movie": "[movie]"}.get(kind)
        year_text = self.year_text(year)
        if kind_tag and r.random() < 0.5:
            tags = [self.tag(kind_tag), year_text]
        elif kind_tag:
            tags = [year_text, self.tag(kind_tag)]
        else:
            tags = [year_text]
        gap = "\t" if r.random() < 0.04 else " "
        line = "   " + title + gap + " ".join(tags)
        extra = r.random()
        if kind == "A":
            line += " (ed.)"
        if kind == "O":
            line += f" (omnibus of {self.title(long_ok=False)} and {self.title(long_ok=False)})"
        elif extra < 0.06:
            line += f" (with {self.given()} {self.invented_word()})"
        elif extra < 0.09:
            line += f" (expanded from the story {self.title(long_ok=False)} [{year - r.randint(1, 6)}])"
        elif extra < 0.11 and year < 1990:
            line += f" (revised {year + r.randint(2, 7)})"
        elif extra < 0.13:
            line += f"  {self.lists()} {r.choice(PRIZES)} {year + 1}"
        if by:
            line += f" - {by}"
        return line

    def body(self, size, start, end, kinds, by=None, intro=(), most_stories=6):
        """Exactly size lines of book entries in year order, then the lists."""
        r = self.rng
        lines = list(intro)[:size]
        tail = []
        if size - len(lines) >= 3 and r.random() < 0.45:
            prizes = "; ".join(f"{r.choice(PRIZES)} {r.randint(start, end)}"
                               for _ in range(r.randint(1, 3)))
            if r.random() < 0.4:
                prizes += "; " + r.choice(READING_LISTS)
            tail = [f"   {self.lists()} {prizes}"]
        room = size - len(lines) - len(tail)
        # Plan the blocks first, so that the years can be spread in order.
        blocks = []
        while room > 0:
            kind = r.choices(list(kinds), weights=list(kinds.values()))[0]
            extra = 0
            if kind in ("C", "A") and room > 1 and r.random() < 0.6:
                extra = r.randint(1, min(4, room - 1))
            if kind == "blank" and (not blocks or blocks[-1][0] == "blank" or room == 1):
                kind = "novel"
            # A series line heads the books after it, so it never comes last.
            if kind == "series" and room < 4:
                kind = "novel"
            blocks.append((kind, extra))
            room -= 1 + extra
        years = sorted(r.randint(start, end) for _ in blocks)
        for (kind, extra), year in zip(blocks, years):
            if kind == "blank":
                lines.append("")
                continue
            if kind == "series":
                lines.append(f"   {self.invented_word()} {r.choice(['series', 'sequence', 'trilogy'])}:")
                continue
            line = self.book_line(kind, year, by=by() if by else None)
            if len(line) > LINE_MAX:
                line = line[:LINE_MAX].rstrip()
            lines.append(line)
            lines += self.contents_lines(extra, year, most_stories)
        lines += tail
        assert len(lines) == size, (len(lines), size)
        return lines

    # Entries ---------------------------------------------------------------

    def person(self):
        """(given names as shown in menus, surname, heading name)."""
        r = self.rng
        given = self.given()
        surname = self.surname()
        shape = r.random()
        # The heading writes the name as the menu shows it (accents kept), so
        # that tomeloom-index can make the menu text from the heading alone.
        if shape < 0.12:
            middle = r.choice(MIDDLE)
            menu_given = f"{given[0]}. {middle[0]}."
        elif shape < 0.4:
            middle = r.choice(MIDDLE)
            menu_given = f"{given} {middle[0]}."
        else:
            menu_given = given
        if shape < 0.4:
            r.random()  # drawn all the same, so that every later choice stays put
        return plain(menu_given), surname, f"{menu_given} {surname}"

    def entries(self):
        """The 260 entries in menu order: (sort key, menu text, heading, kind, career)."""
        r = self.rng
        kinds = ["joint"] * JOINT_ENTRIES + ["pseudonym"] * PSEUDONYM_ENTRIES
        kinds += ["single"] * (ENTRIES - len(kinds) - len(SERIES_HEADINGS))
        people = []
        shortest = longest = False
        for kind in kinds:
            while True:
                given, surname, full = self.person()
                career = self.plan_career()
                born, died = career[0], career[1]
                if kind == "single":
                    menu = f" {given} {plain(surname)}"
                    heading = f"{full} {self.dates(born, died)}"
                    if r.random() < 0.35:
                        heading += f", {r.choice(COUNTRIES)}"
                    if r.random() < 0.15:
                        heading += f" - also {r.choice(PROFESSIONS)}"
                elif kind == "joint":
                    given2, surname2, full2 = self.person()
                    if given2 == given:
                        continue
                    menu = f" {given} {plain(surname)} & {given2} {plain(surname2)}"
                    heading = f"{full} & {full2} - joint works"
                else:
                    pen_given, pen_surname, pen_full = self.person()
                    menu = f" {given} {plain(surname)} [{pen_given} {plain(pen_surname)}]"
                    heading = f"{pen_full} (pseudonym of {full}, {self.dates(born, died)[1:-1]})"
                if MENU_MIN <= len(menu) <= MENU_MAX:
                    break
            shortest = shortest or len(menu) == MENU_MIN
            longest = longest or len(menu) == MENU_MAX
            people.append(((plain(surname).lower(), given.lower()), menu, heading, kind, career))
        # The list menu's width and the record title's length come from the
        # longest text, so the sample has one of each extreme length.
        if not shortest:
            people[-1] = self.exact_single(MENU_MIN)
        if not longest:
            people[0] = self.exact_joint(MENU_MAX)
        for menu, heading, kind in SERIES_HEADINGS:
            people.append(((menu.split()[0].lower(), ""), menu, heading, kind, None))
        people.sort(key=lambda p: p[0])
        return people

    def exact_single(self, length):
        r = self.rng
        while True:
            given = r.choice([g for g in GIVEN if len(g) == 3])
            surname = self.syllable().capitalize()
            menu = f" {given} {surname}"
            if len(menu) == length and surname.lower() not in self.used_surnames:
                self.used_surnames.add(surname.lower())
                career = self.plan_career()
                heading = f"{given} {surname} {self.dates(career[0], career[1])}"
                return ((surname.lower(), given.lower()), menu, heading, "single", career)

    def exact_joint(self, length):
        while True:
            given, surname, full = self.person()
            given2, surname2, full2 = self.person()
            menu = f" {given} {plain(surname)} & {given2} {plain(surname2)}"
            if len(menu) == length:
                return ((plain(surname).lower(), given.lower()), menu,
                        f"{full} & {full2} - joint works", "joint", self.plan_career())


def record_lengths(rng):
    """Lines per record for records 1-259: 16 to 340, summing to 14428 - 4."""
    count = ENTRIES - 1
    total = LAST_START - FIRST_START
    lengths = []
    for _ in range(count):
        band = rng.random()
        if band < 0.70:
            lengths.append(rng.randint(MIN_GAP, 45))
        elif band < 0.93:
            lengths.append(rng.randint(46, 120))
        else:
            lengths.append(rng.randint(121, MAX_GAP))
    # Both bounds occur once, so the sample shows them; those two stay fixed.
    low, high = rng.sample(range(count), 2)
    lengths[low], lengths[high] = MIN_GAP, MAX_GAP
    free = [i for i in range(count) if i not in (low, high)]
    while sum(lengths) != total:
        i = rng.choice(free)
        step = 1 if sum(lengths) < total else -1
        if MIN_GAP < lengths[i] + step < MAX_GAP:
            lengths[i] += step
    return lengths, high


def make(seed=SEED):
    maker = Maker(seed)
    rng = maker.rng
    people = maker.entries()
    lengths, longest_record = record_lengths(rng)
    lengths.append(LAST_RECORD_BODY + 2)

    author_names = [p[1].strip() for p in people if p[3] == "single"]

    def pick_author():
        return rng.choice(author_names)

    author_kinds = {"novel": 55, "C": 11, "A": 4, "O": 3, "NF": 4, "NSF": 5, "CP": 3,
                    "movie": 2, "blank": 3, "series": 2}
    lines = list(HEADER)
    table = []
    for index, ((_, menu, heading, kind, career), size) in enumerate(zip(people, lengths)):
        table.append((menu, len(lines) + 2))
        body_size = size - 2
        if kind in ("series", "anthologies", "films"):
            kinds = {"series": {"novel": 80, "C": 8, "O": 6, "blank": 2},
                     "anthologies": {"A": 90, "blank": 3},
                     "films": {"movie": 95, "blank": 3}}[kind]
            body = maker.body(body_size, 1936, 1997, kinds, by=pick_author)
        else:
            born, died, start, end = career
            intro = []
            if kind == "pseudonym":
                intro.append(f"   {maker.aka()}{plain(menu.split('[')[1].rstrip(']'))}")
            elif rng.random() < 0.12:
                intro.append(f"   {maker.aka()}{maker.given()} {maker.invented_word()}")
            kinds, most_stories = dict(author_kinds), 6
            if index == longest_record:
                # The longest record outgrows the viewer's 30000-byte window.
                kinds.update({"C": 60, "A": 25})
                most_stories = 12
            body = maker.body(body_size, start, end, kinds, intro=intro, most_stories=most_stories)
            if rng.random() < 0.05:
                body = [READ_MARK + line[1:] if line.startswith("   ") and rng.random() < 0.4
                        else line for line in body]
        lines.append(heading)
        lines += body
        tail = rng.choice(MARKER_TAILS) if rng.random() < 0.04 else ""
        lines.append(MARKER + tail)

    for menu, start in table:
        assert MENU_MIN <= len(menu) <= MENU_MAX and menu.isascii(), menu
    assert table[0][1] == FIRST_START and table[-1][1] == LAST_START, table[-1]
    data = bytearray()
    for line in lines:
        encoded = line.encode("cp437")
        assert len(encoded) <= LINE_MAX, line
        assert not any(b in encoded for b in b"\r\n\x1a\xff"), line
        data += encoded + b"\r\n"
    tsv = "".join(f"{menu}\t{start}\n" for menu, start in table).encode("ascii")
    return bytes(data), tsv


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=os.path.join(here, os.pardir, "data"),
                    help="folder for sf.txt and catalogue.tsv (default: data/)")
    args = ap.parse_args()
    data, tsv = make()
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "sf.txt"), "wb") as f:
        f.write(data)
    with open(os.path.join(args.out, "catalogue.tsv"), "wb") as f:
        f.write(tsv)


if __name__ == "__main__":
    main()
