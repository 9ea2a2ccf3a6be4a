#!/usr/bin/env python3
"""Turns catalogue.tsv into the C++ CatalogueTable (placeholder: no checks yet)."""
import argparse

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--table", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--output", required=True)
    a = ap.parse_args()
    rows = []
    with open(a.table, "rb") as f:
        for line in f.read().decode("ascii").splitlines():
            text, start = line.split("\t")
            rows.append((text, int(start)))
    out = ['#include "app/catalogue.h"', "", "namespace tomeloom {", "",
           "const CatalogueRow CatalogueTable[kCatalogueEntries] = {"]
    for text, start in rows:
        esc = text.replace("\\", "\\\\").replace('"', '\\"')
        out.append('    {"%s", %d},' % (esc, start))
    out += ["};", "", "}  // namespace tomeloom", ""]
    with open(a.output, "w") as f:
        f.write("\n".join(out))

main()
