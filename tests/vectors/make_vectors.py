#!/usr/bin/env python3
"""Writes the container byte vectors under good/ and bad/ from their byte layout.

good/: files any reader of the format must accept; bad/: files it must refuse. Each file's name
says what it is. Run it again after changing a case; the files are checked in.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def container(name, payload, *, long_head=None, tail=b"\x71\x04\x75\x2E", header=b"\x80\x03",
              key1=b"encodefilename", key2=b"encodetext", name_length=None, payload_length=None,
              slot1=b"\x71\x01"):
    if long_head is None:
        long_head = len(payload) > 255
    plen = len(payload) if payload_length is None else payload_length
    head = b"\x42" + struct.pack("<I", plen) if long_head else b"\x43" + bytes([plen])
    nlen = len(name) if name_length is None else name_length
    return (header + b"\x7D\x71\x00\x28\x58" + struct.pack("<I", len(key1)) + key1 + slot1 +
            b"\x58" + struct.pack("<I", nlen) + name + b"\x71\x02\x58" +
            struct.pack("<I", len(key2)) + key2 + b"\x71\x03" + head + payload + tail)


def block_bytes(n, seed):
    return bytes((seed * 131 + i * 7) % 256 for i in range(n))


def shown(name):
    """A stored name as outcomes.txt writes it: printable ASCII as itself, other bytes as \\xHH."""
    return "".join(chr(b) if 0x20 <= b < 0x7F and b != 0x5C else "\\x%02X" % b for b in name)


def accepted(name, payload, *, trailing=b"", **layout):
    return container(name, payload, **layout) + trailing, "accepted: " + shown(name)


def refused(data, why):
    return data, "refused: " + why


GOOD = {
    "a_txt_empty.pk": accepted(b"a.txt", b""),
    "a_txt_16.pk": accepted(b"a.txt", block_bytes(16, 1)),
    "b_256.pk": accepted(b"b", block_bytes(256, 2)),
    "short_head_240.pk": accepted(b"c.bin", block_bytes(240, 3)),
    "cjk_doc.pk": accepted("文档.doc".encode(), block_bytes(32, 4)),
    "long_head_small_payload.pk": accepted(b"d.txt", block_bytes(16, 5), long_head=True),
    "bytes_after_end_mark.pk": accepted(b"e.txt", block_bytes(16, 6), trailing=b"trailing"),
    "lone_surrogate_name.pk": accepted(b"f\xed\xb0\x80.txt", block_bytes(16, 7)),
}

valid = container(b"a.txt", block_bytes(16, 1))
BAD = {
    "empty.pk": refused(b"", "too short"),
    "header_only.pk": refused(b"\x80\x03", "too short"),
    "first_byte_not_0x80.pk": refused(b"\x81" + valid[1:], "unknown header"),
    "other_version.pk": refused(container(b"a.txt", b"", header=b"\x80\x02"), "unknown header"),
    "wrong_first_key.pk": refused(container(b"a.txt", b"", key1=b"encodefilenamf"),
                                  "unknown header"),
    "wrong_second_key.pk": refused(container(b"a.txt", b"", key2=b"encodetexx"),
                                   "unknown second key"),
    "slot_out_of_order.pk": refused(container(b"a.txt", b"", slot1=b"\x71\x02"), "unknown header"),
    "name_not_utf8.pk": refused(container(b"\xff\xfe.txt", b""), "stored name is not UTF-8"),
    "name_length_past_end.pk": refused(container(b"a.txt", b"", name_length=0xFFFFFFFF),
                                       "stored name too long"),
    "payload_length_past_end.pk": refused(
        container(b"a.txt", block_bytes(16, 1), long_head=True, payload_length=0xFFFFFFF0),
        "payload runs past the end of the file"),
    # At the limit the length is taken, and the name it promises is not there.
    "name_length_at_limit_past_end.pk": refused(container(b"a.txt", b"", name_length=0x10000),
                                                "cut short"),
    "payload_length_max_past_end.pk": refused(
        container(b"a.txt", block_bytes(16, 1), long_head=True, payload_length=0xFFFFFFFF),
        "payload runs past the end of the file"),
    "short_head_past_end.pk": refused(container(b"a.txt", block_bytes(16, 1), payload_length=0xFF),
                                      "payload runs past the end of the file"),
    # The payload's first bytes stand where the end mark should.
    "short_head_zero_with_payload.pk": refused(
        container(b"a.txt", block_bytes(16, 1), payload_length=0), "no end mark after the payload"),
    "unknown_payload_head.pk": refused(valid.replace(b"\x71\x03\x43", b"\x71\x03\x44", 1),
                                       "unknown payload head"),
    # One byte short: the lengths already promise more than the file holds.
    "no_end_mark.pk": refused(valid[:-1], "payload runs past the end of the file"),
    "wrong_last_slot.pk": refused(container(b"a.txt", b"", tail=b"\x71\x05\x75\x2E"),
                                  "no end mark after the payload"),
    "cut_in_name.pk": refused(valid[:35], "cut short"),
}

outcomes = ["# What a reader must make of each vector; written by make_vectors.py."]
for folder, cases in (("good", GOOD), ("bad", BAD)):
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    for name, (data, outcome) in cases.items():
        with open(os.path.join(HERE, folder, name), "wb") as out:
            out.write(data)
        outcomes.append(f"{folder}/{name}: {outcome}")
with open(os.path.join(HERE, "outcomes.txt"), "w", encoding="ascii", newline="\n") as out:
    out.write("\n".join(outcomes) + "\n")
