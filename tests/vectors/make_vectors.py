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


GOOD = {
    "a_txt_empty.pk": container(b"a.txt", b""),
    "a_txt_16.pk": container(b"a.txt", block_bytes(16, 1)),
    "b_256.pk": container(b"b", block_bytes(256, 2)),
    "short_head_240.pk": container(b"c.bin", block_bytes(240, 3)),
    "cjk_doc.pk": container("文档.doc".encode(), block_bytes(32, 4)),
    "long_head_small_payload.pk": container(b"d.txt", block_bytes(16, 5), long_head=True),
    "bytes_after_end_mark.pk": container(b"e.txt", block_bytes(16, 6)) + b"trailing",
    "lone_surrogate_name.pk": container(b"f\xed\xb0\x80.txt", block_bytes(16, 7)),
}

valid = container(b"a.txt", block_bytes(16, 1))
BAD = {
    "empty.pk": b"",
    "header_only.pk": b"\x80\x03",
    "first_byte_not_0x80.pk": b"\x81" + valid[1:],
    "other_version.pk": container(b"a.txt", b"", header=b"\x80\x02"),
    "wrong_first_key.pk": container(b"a.txt", b"", key1=b"encodefilenamf"),
    "wrong_second_key.pk": container(b"a.txt", b"", key2=b"encodetexx"),
    "slot_out_of_order.pk": container(b"a.txt", b"", slot1=b"\x71\x02"),
    "name_not_utf8.pk": container(b"\xff\xfe.txt", b""),
    "name_length_past_end.pk": container(b"a.txt", b"", name_length=0xFFFFFFFF),
    "payload_length_past_end.pk": container(b"a.txt", block_bytes(16, 1), long_head=True,
                                            payload_length=0xFFFFFFF0),
    "name_length_at_limit_past_end.pk": container(b"a.txt", b"", name_length=0x10000),
    "payload_length_max_past_end.pk": container(b"a.txt", block_bytes(16, 1), long_head=True,
                                                payload_length=0xFFFFFFFF),
    "short_head_past_end.pk": container(b"a.txt", block_bytes(16, 1), payload_length=0xFF),
    "short_head_zero_with_payload.pk": container(b"a.txt", block_bytes(16, 1), payload_length=0),
    "unknown_payload_head.pk": valid.replace(b"\x71\x03\x43", b"\x71\x03\x44", 1),
    "no_end_mark.pk": valid[:-1],
    "wrong_last_slot.pk": container(b"a.txt", b"", tail=b"\x71\x05\x75\x2E"),
    "cut_in_name.pk": valid[:35],
}

for folder, cases in (("good", GOOD), ("bad", BAD)):
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    for name, data in cases.items():
        with open(os.path.join(HERE, folder, name), "wb") as out:
            out.write(data)
