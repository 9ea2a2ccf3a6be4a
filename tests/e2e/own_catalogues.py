"""Catalogues of one's own for the tests, made here and never kept: any number
of records, LF, CR LF or CR line ends, UTF-8 (with letters code page 437 has
and letters it lacks) or code page 437.

    data, entries = make(5000, line_end=b"\\n", encoding="utf-8")
    entries[0].text        # the menu text: " Åsa Marrow1" in UTF-8, " Asa Marrow1" in code page 437
    entries[0].lines       # the record's lines as written, heading first
    entries[0].shown()     # the same as the program's viewer shows them
    entries[0].selection() # ... and as it writes them to "$tmp.txt", escapes left out

Records are a heading "Given Surname<n> (b. 19yy), Country" and one to four
book lines with tags; two header lines come first. A given name that code
page 437 cannot write is used only in UTF-8, where every name stays as written.
"""

import collections

MARKER = "\u221a\u207f"  # √ⁿ: 0xFB 0xFC in code page 437

# (given name, its menu form in code page 437, whether code page 437 has all its letters)
GIVEN = [
    ("Renée", "Renee", True),
    ("Åsa", "Asa", True),
    ("Jürgen", "Jurgen", True),
    ("Stanisław", None, False),
    ("François", "Francois", True),
    ("Božena", None, False),
    ("Ada", "Ada", True),
]
SURNAMES = ["Quillon", "Marrow", "Flémax", "Gröndahl", "Vantrees"]
SURNAME_FORMS = {"Flémax": "Flemax", "Gröndahl": "Grondahl"}
COUNTRIES = ["Österreich", "Polska", "España", "Ísland", "Česko"]
BOOKS = ["Café at the Edge", "Ice of Łódź", "The Naïve Orbit", "Σ Drift", "Долгий путь"]


class Entry(collections.namedtuple("Entry", "text lines encoding")):
    __slots__ = ()

    def shown(self):
        return list(self.lines)

    def selection(self):
        return [line.encode(self.encoding) for line in self.lines]


def _fits_cp437(text):
    try:
        text.encode("cp437")
        return True
    except UnicodeEncodeError:
        return False


def make(records, line_end=b"\n", encoding="utf-8"):
    """The file's bytes and its entries in menu order."""
    utf8 = encoding == "utf-8"
    given = [g for g in GIVEN if utf8 or g[2]]
    lines = ["MY OWN CATALOGUE - kept by hand", "every record ends with its marker"]
    entries = []
    for n in range(1, records + 1):
        name, form, _ = given[n % len(given)]
        surname = SURNAMES[n % len(SURNAMES)]
        heading = "%s %s%d (b. %d), %s" % (name, surname, n, 1900 + n % 100,
                                           COUNTRIES[n % len(COUNTRIES)])
        books = []
        for k in range(1 + n % 4):
            title = BOOKS[(n + k) % len(BOOKS)]
            books.append("   %s [C] [19%02d]" % (title, 50 + k))
        record = [heading] + books
        if utf8:
            text = " %s %s%d" % (name, surname, n)
        else:
            record = [line.encode("cp437", errors="replace").decode("cp437") for line in record]
            assert all(_fits_cp437(line) for line in record)
            text = " %s %s%d" % (form, SURNAME_FORMS.get(surname, surname), n)
        entries.append(Entry(text, record, "utf-8" if utf8 else "cp437"))
        lines += record + [MARKER]
    text = "\n".join(lines) + "\n"
    data = text.encode("utf-8") if utf8 else text.encode("cp437")
    if line_end != b"\n":
        data = data.replace(b"\n", line_end)
    return data, entries
