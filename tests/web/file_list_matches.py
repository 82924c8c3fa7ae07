"""Checks the page's file list against the blocks of a run's standard output.

    python3 file_list_matches.py FILES STDOUT

FILES holds the page's rows (name, tab, what happens: "converted", "copied", "left out", with
", renamed to NEW" where the name changes). Every converted or copied file must have its block
("Converting" or "Copying") under its new name, and nothing else may have one.
"""
import re
import sys


def main():
    rows = [line.split("\t") for line in open(sys.argv[1], encoding="utf-8").read().splitlines() if line]
    out = open(sys.argv[2], encoding="utf-8").read()
    blocks = {}
    for label, source, dest in re.findall(r"\n(Converting|Copying) ([^\n]*)\nto +([^\n]*) \.\.\.\n", out):
        blocks[source.split("/", 1)[1]] = (label, dest.split("/", 1)[1])
    wrong = []
    for name, what in rows:
        fate, _, renamed = what.partition(", renamed to ")
        expected = None if fate == "left out" else ("Converting" if fate == "converted" else "Copying", renamed or name)
        if blocks.pop(name, None) != expected:
            wrong.append(f"{name}: the page says {what!r}")
    wrong += [f"{name}: not in the page's list" for name in blocks]
    for line in wrong:
        print(line)
    return 1 if wrong or not rows else 0


if __name__ == "__main__":
    sys.exit(main())
