"""Checks the page's file list against a run: its standard output, and its new archive.

    python3 file_list_matches.py FILES STDOUT SOURCE_DIR NEW_DIR

FILES holds the page's rows (name, tab, what happens: "converted", "copied", "left out", with
", renamed to NEW" where the name changes); an archive's member is named "ARCHIVE \u203a MEMBER".
Every converted or copied file must have its block ("Converting" or "Copying") under its new name,
and nothing else may have one. Every member must have its line in its archive's block ("  OLD ->
NEW") and nothing else may be in the list. The run prints "  Converting MEMBER ..." only for the
members converted before the new directory is written, so the rest are told apart by their bytes
in the two archives (SOURCE_DIR's and NEW_DIR's): a copied member's are the same, a converted one's
have a "Converting" line or differ.
"""
import re
import struct
import sys


def members(path):
    data = open(path, "rb").read()
    (count,) = struct.unpack_from("<H", data, 0)
    out = []
    for i in range(count):
        size, _, name, offset = struct.unpack_from("<ii13si", data, 2 + 27 * i + 2)
        out.append((name.split(b"\0", 1)[0].decode("latin-1"), data[offset:offset + size]))
    return out


def main():
    rows = [line.split("\t") for line in open(sys.argv[1], encoding="utf-8").read().splitlines() if line]
    out = open(sys.argv[2], encoding="utf-8").read()
    source_dir, new_dir = sys.argv[3], sys.argv[4]
    blocks = {}
    for label, source, dest in re.findall(r"\n(Converting|Copying) ([^\n]*)\nto +([^\n]*) \.\.\.\n", out):
        blocks[source.split("/", 1)[1]] = (label, dest.split("/", 1)[1])
    listed = {}  # (archive, member): its new name, as the run's block lists it
    converting = set()
    for archive, lines in re.findall(r"\nConverting [^/\n]*/([^\n]*)\nto +[^\n]* \.\.\.\n((?:  [^\n]*\n)*)", out):
        for line in lines.splitlines():
            if m := re.fullmatch(r"  Converting (.*) \.\.\.", line):
                converting.add((archive, m.group(1)))
            elif m := re.fullmatch(r"  (.*) -> (.*)", line):
                listed[(archive, m.group(1))] = m.group(2)
    archives = {}  # archive: {member: (source bytes, new bytes)}
    for archive, _ in listed:
        if archive not in archives:
            pairs = zip(members(f"{source_dir}/{archive}"), members(f"{new_dir}/{blocks[archive][1]}"))
            archives[archive] = {old[0]: (old[1], new[1]) for old, new in pairs}
    wrong = []
    for name, what in rows:
        fate, _, renamed = what.partition(", renamed to ")
        archive, in_archive, member = name.partition(" \u203a ")
        if in_archive:
            key = (archive, member)
            new_name = listed.pop(key, None)
            before, after = archives.get(archive, {}).get(member, (None, None))
            converted = key in converting or before != after
            if new_name != (renamed or member) or fate != ("converted" if converted else "copied"):
                wrong.append(f"{name}: the page says {what!r}")
            continue
        expected = None if fate == "left out" else ("Converting" if fate == "converted" else "Copying", renamed or name)
        if blocks.pop(name, None) != expected:
            wrong.append(f"{name}: the page says {what!r}")
    wrong += [f"{name}: not in the page's list" for name in blocks]
    wrong += [f"{archive} \u203a {member}: not in the page's list" for archive, member in listed]
    for line in wrong:
        print(line)
    return 1 if wrong or not rows else 0


if __name__ == "__main__":
    sys.exit(main())
