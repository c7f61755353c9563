#!/usr/bin/env python3
"""The trees the file-system matrix and the ordinary-user leg encrypt, and their comparison.

Usage: tree.py make ROOT names|ascii|many
       tree.py same SOURCES RESTORED [--after-kill]
       tree.py sealed ROOT
       tree.py stopped SOURCES TREE LISTING [FAILED]

make: names, a small tree with Chinese names, nested folders, an empty file, a 1 MiB file and
      sizes that are not whole AES blocks; ascii, the same with ASCII names (fusefat writes no
      others); many, 3 folders of 10 files of 64 KiB, to stop a run in.
same: RESTORED holds every file of SOURCES under its name with its contents, padded with spaces
      to whole 16-byte blocks as a container restores them (or as it was, if never encrypted),
      and nothing else. With --after-kill also what a killed run may leave: a temporary
      .aes-<digits>.tmp, an empty file under a container's name (a placement's claim, on file
      systems that move only by claiming the name first), and a scrub dummy (empty or 31 "0"
      bytes, padded if a later run took it for a file) under a source's name, the source then
      restored beside it under a numbered name (or the other way round).
sealed: every file under ROOT is a container's eight letters and .pk: nothing was left plain.
stopped: after a run that failed, each file of SOURCES is either in TREE as it was or held by one
      container there, not both but the file it failed at (FAILED, relative to TREE), which may
      be both: intact, and in a complete container. LISTING is what `pklock-cli list TREE` wrote."""
import os
import re
import sys

# The benchmarks' tree reader: one walk of a tree for both.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
from same_tree import files_under  # noqa: E402

TEMPORARY = re.compile(r"\.aes-[0-9]+\.tmp")
CONTAINER = re.compile(r"[a-z]{8}\.pk")
SCRUB_DUMMIES = (b"", b"0" * 31, b"0" * 31 + b" ")




def make(root, kind):
    if kind == "many":
        for folder in range(3):
            for n in range(10):
                write(root, f"part{folder}/file{n:02}.txt", 65536, n)
        return
    chinese = kind == "names"
    pick = (lambda zh, en: zh) if chinese else (lambda zh, en: en)
    entries = [
        (pick("说明.txt", "notes.txt"), 1000),
        (pick("空文件", "empty"), 0),
        (pick("文件夹/里面/深处/照片 1.jpg", "folder/inner/deep/photo 1.jpg"), 1 << 20),
        (pick("文件夹/里面/数据.dat", "folder/inner/data.dat"), 17),
        (pick("文件夹/表格.csv", "folder/sheet.csv"), 4096),
    ]
    for i, (name, size) in enumerate(entries):
        write(root, name, size, i)
    os.makedirs(os.path.join(root, pick("空文件夹", "empty folder")))


def write(root, name, size, seed):
    path = os.path.join(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    # Contents that differ from file to file and line to line, so that a swap or a shift shows,
    # and that look like a user's files: text, or a binary format's head with zero bytes in it
    # (decryption's password check looks for such things in the first and last blocks).
    if name.endswith((".jpg", ".dat")):
        head = bytes([0xFF, 0xD8, 0, 0, 0, 16, seed, 0]) * 2
        body = bytes((seed * 131 + i * 7 + i // 251) % 256 for i in range(4096))
    else:
        head = b""
        body = "".join(f"{seed} 第{line}行 line {line} of {name}\n" for line in range(100)).encode()
    contents = head + body * (size // len(body) + 1)
    with open(path, "wb") as out:
        out.write(contents[:size])


def padded(data):
    return data + b" " * (-len(data) % 16)


def numbered(name, n):
    stem, extension = os.path.splitext(name)
    return f"{stem} ({n}){extension}"


def same(sources, restored, after_kill):
    expected, got = files_under(sources), files_under(restored)
    faults = []
    for name, source in sorted(expected.items()):
        with open(source, "rb") as f:
            want = f.read()
        # Restored, or never encrypted (a run that stopped before it).
        wanted = (padded(want), want)
        have = read(got.pop(name, None))
        beside = numbered(name, 1)
        if have in wanted:
            # A dummy the next run took for a file, restored after the source took its name.
            if after_kill and read(got.get(beside)) in SCRUB_DUMMIES:
                got.pop(beside)
            continue
        if after_kill and have in SCRUB_DUMMIES and read(got.get(beside)) in wanted:
            got.pop(beside)
            continue
        faults.append(f"{name}: " + ("missing" if have is None else "contents differ"))
    for name, path in sorted(got.items()):
        base = os.path.basename(name)
        claim = CONTAINER.fullmatch(base) and os.path.getsize(path) == 0
        if not (after_kill and (TEMPORARY.fullmatch(base) or claim)):
            faults.append(f"{name}: not among the sources")
    folders = sorted(
        os.path.relpath(os.path.join(d, n), sources)
        for d, names, _ in os.walk(sources) for n in names)
    faults += [f"{d}/: folder missing" for d in folders if not os.path.isdir(os.path.join(restored, d))]
    if faults:
        sys.exit(f"{restored} against {sources}:\n  " + "\n  ".join(faults))


def read(path):
    if path is None:
        return None
    with open(path, "rb") as f:
        return f.read()


def sealed(root):
    plain = [n for n in sorted(files_under(root)) if not CONTAINER.fullmatch(os.path.basename(n))]
    if plain:
        sys.exit(f"{root}: left plain after encryption: " + ", ".join(plain))


def stopped(sources, tree, listing, failed=None):
    expected = files_under(sources)
    containers = {}
    with open(listing, encoding="utf-8") as lines:
        for line in lines:
            path, _, held = line.rstrip("\n").split("\t")
            containers[os.path.relpath(path, tree)] = held
    faults = []
    held_names = {}
    for container, held in sorted(containers.items()):
        name = os.path.join(os.path.dirname(container), held)
        if name not in expected:
            faults.append(f"{container} holds {name}, not among the sources")
        elif name in held_names:
            faults.append(f"{name} is held by both {held_names[name]} and {container}")
        held_names[name] = container
    for name, path in sorted(files_under(tree).items()):
        if name in containers:
            continue
        if name not in expected:
            faults.append(f"{name}: not among the sources")
        elif read(path) != read(expected[name]):
            faults.append(f"{name}: changed")
        elif name in held_names and name != failed:
            faults.append(f"{name}: both still there and held by {held_names[name]}")
    faults += [f"{name}: gone" for name in sorted(expected)
               if name not in held_names and not os.path.isfile(os.path.join(tree, name))]
    if faults:
        sys.exit(f"{tree}, stopped, against {sources}:\n  " + "\n  ".join(faults))


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) == 3 and args[0] == "make" and args[2] in ("names", "ascii", "many"):
        make(args[1], args[2])
    elif len(args) in (3, 4) and args[0] == "same" and args[3:] in ([], ["--after-kill"]):
        same(args[1], args[2], len(args) == 4)
    elif len(args) == 2 and args[0] == "sealed":
        sealed(args[1])
    elif len(args) in (4, 5) and args[0] == "stopped":
        stopped(*args[1:])
    else:
        sys.exit(__doc__)
