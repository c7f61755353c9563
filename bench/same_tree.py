#!/usr/bin/env python3
"""Checks that a decrypted tree holds the sources' files under their names, byte for byte.

Usage: same_tree.py SOURCES RESTORED exact|padded
padded: pklock's format rounds contents up to 16 bytes with spaces, so a restored file may
be its source followed by 0 to 15 spaces."""
import os
import sys


def files_under(root):
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, root)] = path
    return found


def main(sources, restored, mode):
    expected, got = files_under(sources), files_under(restored)
    if expected.keys() != got.keys():
        missing = sorted(expected.keys() - got.keys())[:3]
        extra = sorted(got.keys() - expected.keys())[:3]
        sys.exit(f"{restored}: files differ from {sources}: missing {missing}, extra {extra}")
    for name, source in expected.items():
        with open(source, "rb") as a, open(got[name], "rb") as b:
            want, have = a.read(), b.read()
        if mode == "padded":
            spaces = -len(want) % 16
            want += b" " * spaces
        if want != have:
            sys.exit(f"{got[name]}: contents differ from {source}")


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[3] not in ("exact", "padded"):
        sys.exit(__doc__)
    main(*sys.argv[1:])
