"""Zipped tracks for the page's checks: two it must unpack and reverse, and one of each kind it
must refuse, each with the message the page must show.

    python3 make_zips.py OUT_DIR ARCHIVE_TRACK LOOSE_TRACK

Writes OUT_DIR/folder/NAME.zip (ARCHIVE_TRACK's folder inside, deflated) and OUT_DIR/top/NAME.zip
(LOOSE_TRACK's files at the top, stored: the track is named after the zip), then the zips to
refuse, and prints one line per zip to refuse: case name, tab, zip path, tab, the message.
"""
import os
import sys
import zipfile


def track_files(folder, prefix):
    for root, _, names in sorted(os.walk(folder)):
        for name in sorted(names):
            path = os.path.join(root, name)
            yield path, prefix + os.path.relpath(path, folder).replace(os.sep, "/")


def write_zip(path, members, method=zipfile.ZIP_DEFLATED):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", method) as out:
        for source, name in members:
            info = zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0))
            info.compress_type = method
            with open(source, "rb") as f:
                out.writestr(info, f.read())


def patched(source, path, change):
    data = bytearray(open(source, "rb").read())
    change(data)
    with open(path, "wb") as f:
        f.write(data)


def main():
    out, archive_track, loose_track = sys.argv[1:4]
    archive_name = os.path.basename(archive_track)
    loose_name = os.path.basename(loose_track)
    folder_zip = os.path.join(out, "folder", archive_name + ".zip")
    write_zip(folder_zip, track_files(archive_track, archive_name + "/"))
    top_zip = os.path.join(out, "top", loose_name + ".zip")
    write_zip(top_zip, track_files(loose_track, ""), zipfile.ZIP_STORED)
    loose = list(track_files(loose_track, loose_name + "/"))
    first = loose[0][1]
    bad = os.path.join(out, "bad")
    refused = []

    def damaged(name, what):
        return f"{name}: the zip file is damaged ({what}); nothing was unpacked"

    # Cut short: its list of contents, at the end, is gone.
    cut = os.path.join(bad, "cut.zip")
    os.makedirs(bad, exist_ok=True)
    data = open(folder_zip, "rb").read()
    with open(cut, "wb") as f:
        f.write(data[: len(data) // 2])
    refused.append(("zip-cut", cut, damaged("cut.zip", "no list of its contents: not a zip file, or cut short")))

    # One byte of the first member's data changed: only its checksum tells.
    stored = os.path.join(bad, "stored.zip")
    write_zip(stored, loose, zipfile.ZIP_STORED)
    changed = os.path.join(bad, "changed.zip")
    patched(stored, changed, lambda d: d.__setitem__(30 + len(first) + 1, d[30 + len(first) + 1] ^ 0xFF))
    refused.append(("zip-changed", changed, damaged("changed.zip", f"{first} does not match its checksum")))
    os.remove(stored)

    # The first member marked encrypted, in its local header and in the list of contents.
    encrypted = os.path.join(bad, "encrypted.zip")
    write_zip(encrypted, loose)

    def encrypt(d):
        d[6] |= 1
        central = d.find(b"PK\x01\x02")
        d[central + 8] |= 1

    patched(encrypted, encrypted, encrypt)
    refused.append(("zip-encrypted", encrypted,
                    f"encrypted.zip: {first} is encrypted; unpack the zip with its password and pick the folder"))

    for case, name in (("zip-climbing", f"{loose_name}/../../outside.txt"), ("zip-absolute", "/tmp/outside.txt")):
        path = os.path.join(bad, case[4:] + ".zip")
        write_zip(path, loose + [(loose[0][0], name)])
        refused.append((case, path, f"{case[4:]}.zip: {name} would be unpacked outside its folder; the zip is refused"))

    several = os.path.join(bad, "several.zip")
    write_zip(several, loose + list(track_files(archive_track, archive_name + "/")))
    folders = ", ".join(sorted([loose_name, archive_name]))
    refused.append(("zip-several", several,
                    f"several.zip: the zip holds several track folders ({folders}); zip one track at a time"))

    for case, path, message in refused:
        print(f"{case}\t{path}\t{message}")


if __name__ == "__main__":
    main()
