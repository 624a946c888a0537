#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/<target>/.

A few valid inputs and a few broken ones per target, in each target's input format (see the
comment at the top of its source). Run it again after changing a format; libFuzzer grows its
own corpus from these in a copy under the build tree.
"""

import pathlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"

# Request codes in the order the reply fuzzer's first byte picks them.
COMMANDS = [1, 2, 3, 5, 6, 9, 11]


def crc16(data: bytes) -> int:
    crc = 0xFFFF
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def frame(code: int, sequence: int, payload: bytes) -> bytes:
    body = bytes([1, code]) + struct.pack("<IH", sequence, len(payload)) + payload
    return b"MI" + body + struct.pack("<H", crc16(body))


def reply_input(command: int, sequence: int, pieces) -> bytes:
    out = bytes([COMMANDS.index(command)]) + struct.pack("<I", sequence)
    for piece in pieces:
        out += struct.pack("<H", len(piece)) + piece
    return out


def split(data: bytes, *sizes):
    pieces, at = [], 0
    for size in sizes:
        pieces.append(data[at : at + size])
        at += size
    pieces.append(data[at:])
    return pieces


def reply_seeds():
    status = struct.pack("<I", 48000) + bytes(24) + struct.pack("<HH", 59391, 1)
    good = frame(0x82, 1, status)
    return {
        "identify_one_read": reply_input(1, 0, [frame(0x81, 0, b"MIRANEL/1")]),
        "status_byte_by_byte": reply_input(2, 1, [good[i : i + 1] for i in range(len(good))]),
        "status_with_empty_reads": reply_input(2, 1, [b"", good[:3], b"", good[3:11], b"", good[11:]]),
        "main_block_in_two": reply_input(9, 2, split(frame(0x89, 2, bytes(range(110))), 7)),
        "longest_payload": reply_input(11, 0xFFFFFFFF, [frame(0x8B, 0xFFFFFFFF, bytes(1024))]),
        "write_ack_empty": reply_input(3, 7, [frame(0x83, 7, b"")]),
        "broken_stray_byte_before": reply_input(2, 1, [b"\x00" + good]),
        "broken_stray_byte_after": reply_input(2, 1, [good + b"\x4d"]),
        "broken_wrong_crc": reply_input(2, 1, [good[:-1] + bytes([good[-1] ^ 1])]),
        "broken_previous_sequence": reply_input(2, 1, [frame(0x82, 0, status)]),
        "broken_no_reply_bit": reply_input(5, 4, [frame(0x05, 4, b"")]),
        "broken_length_1025": reply_input(6, 4, [frame(0x86, 4, bytes(1025))[:10]]),
        "broken_cut_short": reply_input(2, 1, [good[:9]]),
    }


def register_input(main: bytes, expanded: bytes) -> bytes:
    return struct.pack("<H", len(main)) + main + expanded


def register_seeds():
    main = bytes((i * 7) & 0xFF for i in range(110))
    expanded = bytes((i * 13 + 1) & 0xFF for i in range(64))
    return {
        "valid": register_input(main, expanded),
        "valid_longer_expanded": register_input(main, expanded + bytes(range(40))),
        "valid_all_ones": register_input(b"\xff" * 110, b"\xff" * 64),
        "broken_main_109": register_input(main[:109], expanded),
        "broken_main_111": register_input(main + b"\x00", expanded),
        "broken_expanded_63": register_input(main, expanded[:63]),
        "broken_empty": register_input(b"", b""),
    }


# Parameter IDs with their defaults, in layout order.
NATIVE = [("timeA", "340"), ("timeB", "510"), ("feedback", "0.42"), ("cutoff", "6500"), ("fold", "0.16"),
          ("space", "0.35"), ("motion", "0.25"), ("mix", "0.42"), ("rate", "0.22"), ("output", "0"),
          ("series", "0"), ("bypass", "0"), ("controllerOnly", "0")]
REGISTERS = [0, 1, 2, 3, 4, 5, 13, 14, 11, 12, 15, 24, 25, 67, 70, 72, 75, 79, 82, 84, 6, 7, 8, 9, 16, 17,
             26, 68, 71, 74, 77, 80, 83, 10, 20, 32, 27, 64, 18, 19, 22, 65, 88, 89]


def state_block(text: bytes, length=None) -> bytes:
    # The layout AudioProcessor::copyXmlToBinary writes: magic, text length, text, NUL.
    return b"VC2!" + struct.pack("<I", len(text) if length is None else length) + text + b"\x00"


def state_xml(params, root="MIRANEL") -> bytes:
    entries = "".join(f'<PARAM id="{pid}" value="{value}"/>' for pid, value in params)
    return f'<?xml version="1.0" encoding="UTF-8"?> <{root}>{entries}</{root}>'.encode()


def state_seeds():
    defaults = NATIVE + [(f"rezu_{r}", "0") for r in REGISTERS]
    moved = [("timeA", "1000"), ("timeB", "77"), ("feedback", "0.8"), ("cutoff", "200"), ("fold", "0.9"),
             ("space", "0.1"), ("motion", "1"), ("mix", "0.05"), ("rate", "7.5"), ("output", "-12"),
             ("series", "1"), ("bypass", "1"), ("controllerOnly", "1")]
    moved += [(f"rezu_{r}", "1" if r in (20, 32, 27, 64, 18, 19, 22, 65, 88, 89) else "61.5") for r in REGISTERS]
    full = state_xml(moved)
    return {
        "defaults": state_block(state_xml(defaults)),
        "moved": state_block(full),
        "partial": state_block(state_xml([("cutoff", "1234"), ("rezu_88", "8191"), ("bypass", "1")])),
        "duplicate_ids": state_block(state_xml([("mix", "0.9"), ("mix", "0.1")])),
        "non_finite": state_block(state_xml([("timeA", "nan"), ("fold", "inf"), ("rate", "1e39"), ("mix", "-inf")])),
        "out_of_range": state_block(state_xml([("timeA", "99999"), ("rezu_32", "300"), ("output", "-1e30")])),
        "another_root": state_block(state_xml(defaults, root="OTHER")),
        "broken_magic": b"VC1!" + state_block(full)[4:],
        "broken_length_past_end": state_block(full, length=len(full) + 20),
        "broken_length_zero": state_block(full, length=0),
        "broken_utf8": state_block(full.replace(b"timeA", b"time\xc3")),
        "broken_nul_inside": state_block(full.replace(b"><", b">\x00<", 1)),
        "broken_unclosed_xml": state_block(full[: len(full) // 2]),
        "broken_not_xml": state_block(b"just some text"),
        "broken_too_short": b"VC2!\x01\x00",
        "broken_processing_instruction": state_block(b"<MIRANEL><?x?>M</MIRANEL>"),
        "broken_doctype": state_block(b'<?xml version="1.0"?><!DOCTYPE MIRANEL [<!ENTITY e "0.5">]>'
                                      b'<MIRANEL><PARAM id="mix" value="&e;"/></MIRANEL>'),
        "broken_deep_nesting": state_block(b"<MIRANEL>" + b"<a>" * 300 + b"</a>" * 300 + b"</MIRANEL>"),
        "wide_unknown_entries": state_block(b"<MIRANEL>" + b'<NOTE t="&#233;&amp;&lt;"/><X><Y/></X>' * 60
                                            + b'<PARAM id="mix" value="0.3"/><PARAM id="later" value="1"/></MIRANEL>'),
        "entry_without_value": state_block(b'<MIRANEL><PARAM id="fold" a="" b=\'\' c="&quot;"/></MIRANEL>'),
        "broken_unknown_entity": state_block(b'<MIRANEL><PARAM id="mix" value="&e;"/></MIRANEL>'),
        "broken_binary_attribute": state_block(b'<MIRANEL><E base64:blob="-1."/></MIRANEL>'),
        "huge_exponents": state_block(state_xml([("rate", "1e4294967297"), ("timeA", "-1e2147483648"),
                                                 ("output", "1e-4294967297"), ("mix", "1" + "0" * 1017),
                                                 ("cutoff", "1234567890123456789e2147483647")])),
    }


def main():
    for target, seeds in (("fuzz_reply", reply_seeds()), ("fuzz_registers", register_seeds()),
                          ("fuzz_state", state_seeds())):
        folder = CORPUS / target
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.iterdir():
            old.unlink()
        for name, data in seeds.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
