#!/usr/bin/env python3
"""Checks the catalogue table against its data file and writes CatalogueTable.

    catalogue_table.py --table catalogue.tsv --data sf.txt --output catalogue_table.cpp [--sample]

The build runs this on the catalogue folder's catalogue.tsv and sf.txt, with
--sample for the shipped data/ folder. Every property is one named check with
a severity, listed in CHECKS below. A broken error check fails the run: nothing
is written and a stale output is removed, so the build cannot go on with an old
table. A broken warning check is reported and the table is written all the
same. Each message names the table row (its number, counted from 1, and its
text) and the property broken, for example:

    error: catalogue.tsv row 17 ( Ada Quillon): start line 230 is not more than
    the previous row's 231 (start lines must strictly increase) [start-line-order]

What is checked, and what is not:
- The table's own form: 260 rows of "text TAB start line", LF line ends; texts
  of 2 to 38 bytes of printable ASCII after exactly one leading blank; a "&"
  only as "name & name"; square brackets only as one " [pseudonym]" at the end;
  start lines 2 to 65535, strictly increasing.
- Properties that only describe the shipped sample (sample_only): the first
  start line is 4, the last 14428, consecutive ones 16 to 340 apart; texts are
  at least 9 bytes long; exactly two rows carry a [pseudonym]. They are errors
  with --sample and warnings for any other catalogue.
- Against the data file, read as the program reads it (lines end at CR, an LF
  after it is dropped, a byte 0x1A ends the text): lines end in CR LF; line
  StartLine - 1 exists and is a heading (not empty, not an end marker); the
  line before each heading but the first row's is an end marker (a line that
  begins with 0xFB 0xFC); each record reaches an end marker before the next
  row's heading (the last one before the end of the file), and that marker is
  the line just before it, so that no lines fall between records. Lines longer
  than 255 bytes and the byte 0xFF (which the screen takes for a colour escape)
  are warnings.
- Not checked, as no program can tell: that names read given names first,
  that five rows are series or topic headings, that a pseudonym really is one,
  and that the order is broadly alphabetical by surname.
"""

import argparse
import os
import re
import sys
from dataclasses import dataclass
from typing import Callable, Iterable, List, Optional

ERROR = "error"
WARNING = "warning"

ENTRIES = 260
TEXT_MIN, TEXT_MAX = 2, 38
SAMPLE_TEXT_MIN = 9
START_MIN, START_MAX = 2, 65535
SAMPLE_FIRST, SAMPLE_LAST = 4, 14428
SAMPLE_GAP_MIN, SAMPLE_GAP_MAX = 16, 340
LINE_MAX = 255
END_MARKER = b"\xfb\xfc"
END_OF_TEXT = 0x1A
ESCAPE_BYTE = 0xFF
MESSAGES_PER_CHECK = 10


@dataclass
class Row:
    number: int                 # 1-based line of the table
    raw: bytes                  # the line without its LF
    text: Optional[bytes]       # None unless the row has exactly one TAB
    start: Optional[int]        # None when the start line is not a number
    format_problem: Optional[str]


@dataclass
class DataFile:
    name: str
    lines: List[bytes]          # as the program reads them, line 1 first
    ended_by_eof_byte: bool     # a 0x1A ended the text
    lone_lf_lines: List[int]    # lines that hold an LF without a CR before it

    def line(self, number):
        return self.lines[number - 1]

    def is_marker(self, number):
        return 1 <= number <= len(self.lines) and self.lines[number - 1][:2] == END_MARKER


@dataclass
class Finding:
    row: Optional[Row]
    problem: str
    place: Optional[str] = None  # where, when it is not a row: "sf.txt line 12"


@dataclass
class Check:
    name: str
    severity: str               # for the shipped sample; sample_only ones warn elsewhere
    prop: str                   # the property, as the message ends with it
    run: Callable[["Context"], Iterable[Finding]]
    sample_only: bool = False

    def severity_for(self, sample):
        return self.severity if sample or not self.sample_only else WARNING


@dataclass
class Context:
    table_name: str
    rows: List[Row]
    data: DataFile

    def numbered(self):
        """Rows whose start line is a number, in table order."""
        return [r for r in self.rows if r.start is not None]

    def texts(self):
        return [r for r in self.rows if r.text is not None]


# Reading ---------------------------------------------------------------------

def read_table(blob):
    if blob.endswith(b"\n"):
        blob = blob[:-1]
    rows = []
    for number, raw in enumerate(blob.split(b"\n") if blob else [], start=1):
        text, start, problem = None, None, None
        body = raw
        if body.endswith(b"\r"):
            problem = "the row ends in CR, but the table has LF line ends"
            body = body[:-1]
        tabs = body.count(b"\t")
        if tabs == 0:
            problem = problem or "the row has no TAB between the menu text and the start line"
        elif tabs > 1:
            problem = problem or f"the row has {tabs} TABs, but a row holds exactly one"
        else:
            text, number_text = body.split(b"\t")
            if re.fullmatch(rb"[0-9]+", number_text):
                start = int(number_text)
            else:
                problem = problem or f"start line '{shown(number_text)}' is not a whole number"
        rows.append(Row(number, raw, text, start, problem))
    return rows


def read_data(name, blob):
    """Splits the file into lines as the program's text reader does."""
    end = blob.find(bytes([END_OF_TEXT]))
    ended = end >= 0
    if ended:
        blob = blob[:end]
    lines, lone = [], []
    pos = 0
    while pos < len(blob):
        cr = blob.find(b"\r", pos)
        line = blob[pos:] if cr < 0 else blob[pos:cr]
        if b"\n" in line:
            lone.append(len(lines) + 1)
        lines.append(line)
        if cr < 0:
            break
        pos = cr + 1
        if blob[pos:pos + 1] == b"\n":
            pos += 1
    return DataFile(name, lines, ended, lone)


def shown(raw):
    """Bytes as a message can show them: printable ASCII, the rest as \\xNN."""
    return "".join(chr(b) if 0x20 <= b <= 0x7E else f"\\x{b:02x}" for b in raw)


# Checks of the table's form ------------------------------------------------

def check_row_count(ctx):
    if len(ctx.rows) != ENTRIES:
        yield Finding(None, f"has {len(ctx.rows)} rows")


def check_row_format(ctx):
    for row in ctx.rows:
        if row.format_problem:
            yield Finding(row, row.format_problem)


def check_text_length(ctx):
    for row in ctx.texts():
        if not TEXT_MIN <= len(row.text) <= TEXT_MAX:
            yield Finding(row, f"menu text is {len(row.text)} bytes long")


def check_sample_text_length(ctx):
    for row in ctx.texts():
        if TEXT_MIN <= len(row.text) < SAMPLE_TEXT_MIN:
            yield Finding(row, f"menu text is {len(row.text)} bytes long")


def check_text_bytes(ctx):
    for row in ctx.texts():
        for i, b in enumerate(row.text, start=1):
            if not 0x20 <= b <= 0x7E:
                yield Finding(row, f"menu text holds the byte 0x{b:02X} at byte {i}")
                break


def check_leading_blank(ctx):
    for row in ctx.texts():
        blanks = len(row.text) - len(row.text.lstrip(b" "))
        if blanks == 0:
            yield Finding(row, "menu text does not begin with a blank")
        elif blanks > 1:
            yield Finding(row, f"menu text begins with {blanks} blanks")


def check_joint_form(ctx):
    for row in ctx.texts():
        if b"&" not in row.text:
            continue
        names = row.text[1:].split(b" & ")
        if (row.text.count(b"&") != 1 or len(names) != 2
                or any(not n or n != n.strip(b" ") for n in names)):
            yield Finding(row, "the '&' does not stand between two names")


PSEUDONYM = re.compile(rb" [^ \[\]][^\[\]]* \[[^ \[\]][^\[\]]*\]")


def check_pseudonym_form(ctx):
    for row in ctx.texts():
        if (b"[" in row.text or b"]" in row.text) and not PSEUDONYM.fullmatch(row.text):
            yield Finding(row, "the square brackets are not one ' [pseudonym]' after the name")


def check_pseudonym_count(ctx):
    with_brackets = [r for r in ctx.texts() if b"[" in r.text]
    if len(with_brackets) != 2:
        listed = ", ".join(f"row {r.number} ({shown(r.text)})" for r in with_brackets)
        rows = "row" if len(with_brackets) == 1 else "rows"
        yield Finding(None, f"has {len(with_brackets)} {rows} with a [pseudonym]"
                      + (f": {listed}" if listed else ""))


def check_start_range(ctx):
    for row in ctx.numbered():
        if row.start < START_MIN:
            yield Finding(row, f"start line {row.start} is less than {START_MIN}")
        elif row.start > START_MAX:
            yield Finding(row, f"start line {row.start} is more than {START_MAX}")


def consecutive(ctx):
    """Pairs of neighbouring rows that both have start lines."""
    rows = ctx.rows
    for before, row in zip(rows, rows[1:]):
        if before.start is not None and row.start is not None:
            yield before, row


def check_start_order(ctx):
    for before, row in consecutive(ctx):
        if row.start <= before.start:
            yield Finding(row, f"start line {row.start} is not more than the previous "
                               f"row's {before.start}")


def check_first_start(ctx):
    if ctx.rows and ctx.rows[0].start is not None and ctx.rows[0].start != SAMPLE_FIRST:
        yield Finding(ctx.rows[0], f"start line {ctx.rows[0].start} is not {SAMPLE_FIRST}")


def check_last_start(ctx):
    if ctx.rows and ctx.rows[-1].start is not None and ctx.rows[-1].start != SAMPLE_LAST:
        yield Finding(ctx.rows[-1], f"start line {ctx.rows[-1].start} is not {SAMPLE_LAST}")


def check_start_gap(ctx):
    for before, row in consecutive(ctx):
        gap = row.start - before.start
        if gap > 0 and not SAMPLE_GAP_MIN <= gap <= SAMPLE_GAP_MAX:
            yield Finding(row, f"start line {row.start} is {gap} after the previous row's "
                               f"{before.start}")


# Checks against the data file ------------------------------------------------

def check_data_line_ends(ctx):
    for number in ctx.data.lone_lf_lines:
        yield Finding(None, "holds an LF without a CR before it", f"{ctx.data.name} line {number}")


def heading_rows(ctx):
    """(position in the table, row, heading line) for rows whose heading exists."""
    for position, row in enumerate(ctx.rows):
        if row.start is not None and START_MIN <= row.start <= len(ctx.data.lines) + 1:
            yield position, row, row.start - 1


def check_heading_exists(ctx):
    size = len(ctx.data.lines)
    why = " before the 0x1A byte that ends its text" if ctx.data.ended_by_eof_byte else ""
    for row in ctx.numbered():
        if row.start >= START_MIN and row.start - 1 > size:
            yield Finding(row, f"start line {row.start} points at line {row.start - 1} of "
                               f"{ctx.data.name}, which has {size} lines{why}")


def check_heading_line(ctx):
    for _, row, heading in heading_rows(ctx):
        if ctx.data.is_marker(heading):
            yield Finding(row, f"line {heading} of {ctx.data.name}, the record's heading, "
                               f"is an end marker")
        elif not ctx.data.line(heading).strip(b" \t"):
            yield Finding(row, f"line {heading} of {ctx.data.name}, the record's heading, is blank")


def check_follows_marker(ctx):
    # The first record follows the file's header, whatever that holds.
    for position, row, heading in heading_rows(ctx):
        if position > 0 and not ctx.data.is_marker(heading - 1):
            yield Finding(row, f"line {heading - 1} of {ctx.data.name}, just before the record's "
                               f"heading, is not an end marker")


def record_spans(ctx):
    """(row, heading, first end marker after it or None, next heading or None).

    The marker is looked for up to the next row's heading, or to the end of the
    file when there is no next heading in it."""
    rows = ctx.rows
    size = len(ctx.data.lines)
    for position, row, heading in heading_rows(ctx):
        following = rows[position + 1] if position + 1 < len(rows) else None
        if following is not None and (following.start is None or following.start <= row.start):
            continue  # the order check speaks for this pair
        next_heading = following.start - 1 if following is not None else None
        if next_heading is not None and next_heading > size:
            next_heading = None  # heading-exists speaks for it
        limit = next_heading if next_heading is not None else size + 1
        marker = next((n for n in range(heading + 1, limit) if ctx.data.is_marker(n)), None)
        yield row, heading, marker, next_heading


def check_record_end(ctx):
    for row, heading, marker, next_heading in record_spans(ctx):
        if marker is None:
            where = (f"the next row's heading at line {next_heading}" if next_heading is not None
                     else f"the end of {ctx.data.name}")
            yield Finding(row, f"the record from line {heading} of {ctx.data.name} has no end "
                               f"marker before {where}")


def check_records_adjacent(ctx):
    for row, heading, marker, next_heading in record_spans(ctx):
        if marker is not None and next_heading is not None and marker < next_heading - 1:
            yield Finding(row, f"the record from line {heading} of {ctx.data.name} ends at its "
                               f"end marker on line {marker}, so lines {marker + 1} to "
                               f"{next_heading - 1} before the next row's heading belong to no entry")


def check_data_line_length(ctx):
    for number, line in enumerate(ctx.data.lines, start=1):
        if len(line) > LINE_MAX:
            yield Finding(None, f"is {len(line)} bytes long", f"{ctx.data.name} line {number}")


def check_data_escape_byte(ctx):
    for number, line in enumerate(ctx.data.lines, start=1):
        if ESCAPE_BYTE in line:
            yield Finding(None, f"holds the byte 0xFF at byte {line.index(ESCAPE_BYTE) + 1}",
                          f"{ctx.data.name} line {number}")


CHECKS = [
    Check("row-count", ERROR, f"the table has exactly {ENTRIES} rows", check_row_count),
    Check("row-format", ERROR, "each row is a menu text, a TAB and a start line",
          check_row_format),
    Check("text-length", ERROR, f"menu texts are {TEXT_MIN} to {TEXT_MAX} bytes long",
          check_text_length),
    Check("sample-text-length", ERROR, f"menu texts are at least {SAMPLE_TEXT_MIN} bytes long",
          check_sample_text_length, sample_only=True),
    Check("text-bytes", ERROR, "menu texts are printable ASCII", check_text_bytes),
    Check("text-leading-blank", ERROR, "a menu text begins with exactly one blank",
          check_leading_blank),
    Check("joint-entry-form", ERROR, "a joint entry joins two names as 'name & name'",
          check_joint_form),
    Check("pseudonym-form", ERROR, "a pseudonym stands in square brackets after the name",
          check_pseudonym_form),
    Check("pseudonym-count", ERROR, "exactly two entries carry a [pseudonym]",
          check_pseudonym_count, sample_only=True),
    Check("start-line-range", ERROR, f"start lines are {START_MIN} to {START_MAX}",
          check_start_range),
    Check("start-line-order", ERROR, "start lines must strictly increase", check_start_order),
    Check("first-start-line", ERROR, f"the first row's start line is {SAMPLE_FIRST}",
          check_first_start, sample_only=True),
    Check("last-start-line", ERROR, f"the last row's start line is {SAMPLE_LAST}",
          check_last_start, sample_only=True),
    Check("start-line-gap", ERROR,
          f"consecutive start lines are {SAMPLE_GAP_MIN} to {SAMPLE_GAP_MAX} apart",
          check_start_gap, sample_only=True),
    Check("data-line-ends", ERROR, "the data file's lines end in CR LF", check_data_line_ends),
    Check("heading-exists", ERROR, "a start line points just past its record's heading line",
          check_heading_exists),
    Check("heading-line", ERROR, "a record's heading is a line of text, not an end marker",
          check_heading_line),
    Check("follows-marker", ERROR, "each record's heading follows the previous record's end marker",
          check_follows_marker),
    Check("record-end", ERROR, "every record reaches an end marker before the next record",
          check_record_end),
    Check("records-adjacent", ERROR, "records follow one another with no lines between them",
          check_records_adjacent),
    Check("data-line-length", WARNING,
          f"the program reads only the first {LINE_MAX} bytes of a line", check_data_line_length),
    Check("data-escape-byte", WARNING,
          "the byte 0xFF is taken for a colour escape on the screen", check_data_escape_byte),
]


# Running ---------------------------------------------------------------------

def message(ctx, check, severity, finding):
    if finding.row is not None:
        text = finding.row.text if finding.row.text is not None else finding.row.raw
        where = f"{ctx.table_name} row {finding.row.number} ({shown(text)})"
    else:
        where = finding.place or ctx.table_name
    return f"{severity}: {where}: {finding.problem} ({check.prop}) [{check.name}]"


def run_checks(ctx, sample=True, out=sys.stderr):
    """Prints every finding; returns the number of errors. The sample_only
    checks are errors for the shipped sample and warnings for any other."""
    errors = 0
    for check in CHECKS:
        severity = check.severity_for(sample)
        findings = list(check.run(ctx))
        for finding in findings[:MESSAGES_PER_CHECK]:
            print(message(ctx, check, severity, finding), file=out)
        if len(findings) > MESSAGES_PER_CHECK:
            print(f"{severity}: {len(findings) - MESSAGES_PER_CHECK} more like this "
                  f"[{check.name}]", file=out)
        if severity == ERROR:
            errors += len(findings)
    return errors


def cpp_source(rows, table_name):
    out = [f"// Made from {table_name} by tools/catalogue_table.py at build time; edit the table.",
           '#include "app/catalogue.h"', "", "namespace tomeloom {", "",
           "const CatalogueRow CatalogueTable[kCatalogueEntries] = {"]
    for row in rows:
        literal = row.text.decode("ascii").replace("\\", "\\\\").replace('"', '\\"')
        out.append(f'    {{"{literal}", {row.start}}},')
    out += ["};", "", "}  // namespace tomeloom", ""]
    return "\n".join(out)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--table", required=True, help="the table: text TAB start line, one a row")
    ap.add_argument("--data", required=True, help="the catalogue data file (sf.txt)")
    ap.add_argument("--output", required=True, help="the C++ file to write")
    ap.add_argument("--sample", action="store_true",
                    help="the shipped sample: its own properties are errors, not warnings")
    args = ap.parse_args(argv)
    me = os.path.basename(sys.argv[0])
    try:
        with open(args.table, "rb") as f:
            table_blob = f.read()
        with open(args.data, "rb") as f:
            data_blob = f.read()
    except OSError as e:
        print(f"{me}: cannot read {e.filename}: {e.strerror}", file=sys.stderr)
        return 1
    ctx = Context(os.path.basename(args.table), read_table(table_blob),
                  read_data(os.path.basename(args.data), data_blob))
    errors = run_checks(ctx, sample=args.sample)
    if errors:
        if os.path.exists(args.output):
            os.remove(args.output)
        print(f"{me}: {errors} error(s) in {ctx.table_name} and {ctx.data.name}; "
              f"{os.path.basename(args.output)} was not written", file=sys.stderr)
        return 1
    source = cpp_source(ctx.rows, ctx.table_name)
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    partial = args.output + ".part"
    with open(partial, "w", encoding="ascii", newline="\n") as f:
        f.write(source)
    os.replace(partial, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
