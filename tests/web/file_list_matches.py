"""Checks the page's file list against the blocks of a run's standard output.

    python3 file_list_matches.py FILES STDOUT

FILES holds the page's rows (name, tab, what happens: "converted", "copied", "left out", with
", renamed to NEW" where the name changes); an archive's member is named "ARCHIVE › MEMBER".
Every converted or copied file must have its block ("Converting" or "Copying") under its new name,
and nothing else may have one. Every member must have its line in its archive's block ("  OLD ->
NEW"), the converted ones their "  Converting MEMBER ..." as well, and no member may be missing.
"""
import re
import sys


def main():
    rows = [line.split("\t") for line in open(sys.argv[1], encoding="utf-8").read().splitlines() if line]
    out = open(sys.argv[2], encoding="utf-8").read()
    blocks = {}
    for label, source, dest in re.findall(r"\n(Converting|Copying) ([^\n]*)\nto +([^\n]*) \.\.\.\n", out):
        blocks[source.split("/", 1)[1]] = (label, dest.split("/", 1)[1])
    members = {}
    converted_members = set()
    for archive_block in re.findall(r"\nConverting [^/\n]*/([^\n]*)\nto +[^\n]* \.\.\.\n((?:  [^\n]*\n)*)", out):
        archive, lines = archive_block
        for line in lines.splitlines():
            converting = re.fullmatch(r"  Converting (.*) \.\.\.", line)
            if converting:
                converted_members.add((archive, converting.group(1)))
                continue
            renamed = re.fullmatch(r"  (.*) -> (.*)", line)
            if renamed:
                members[(archive, renamed.group(1))] = renamed.group(2)
    wrong = []
    for name, what in rows:
        fate, _, renamed = what.partition(", renamed to ")
        archive, in_archive, member = name.partition(" \u203a ")
        if in_archive:
            key = (archive, member)
            expected = (fate == "converted", renamed or member)
            if (key in converted_members, members.pop(key, None)) != expected or fate == "left out":
                wrong.append(f"{name}: the page says {what!r}")
            continue
        expected = None if fate == "left out" else ("Converting" if fate == "converted" else "Copying", renamed or name)
        if blocks.pop(name, None) != expected:
            wrong.append(f"{name}: the page says {what!r}")
    wrong += [f"{name}: not in the page's list" for name in blocks]
    wrong += [f"{archive} \u203a {member}: not in the page's list" for archive, member in members]
    for line in wrong:
        print(line)
    return 1 if wrong or not rows else 0


if __name__ == "__main__":
    sys.exit(main())
