#!/usr/bin/env python3
"""Writes the starting corpus of every fuzz target: the string literals of the tests that feed the
same parser, and for font data a few small fonts made here (a plain font with a naming table, the
same packed as WOFF 1.0, and WOFF 2.0 headers).

usage: seeds.py <source-root> <output-dir>   (one folder per target under <output-dir>)
"""
import hashlib
import os
import re
import struct
import sys
import zlib

# Test files whose literals seed each target, as globs relative to the source root.
SOURCES = {
    "css_values_fuzz": ["kiv-core/tests/style", "kiv-core/tests/css", "kiv-core/tests/element/builder_style_test.cpp",
                        "kiv-core/tests/element/style_setters_test.cpp", "kiv-core/tests/color"],
    "class_strings_fuzz": ["kiv-core/tests/classes"],
    "wgsl_fuzz": ["kiv-core/tests/shader"],
    "theme_json_fuzz": ["kiv-core/tests/classes/theme_test.cpp", "kiv-core/tests/classes/tokens_test.cpp",
                        "kiv-base/tests/theme_test.cpp"],
    "number_text_fuzz": ["kiv-base/tests/numeric_test.cpp"],
    "scrollbar_theme_fuzz": ["kiv-base/tests/scrollbar_props_test.cpp", "kiv-base/tests/scrollbar_stage_test.cpp"],
    "alert_options_fuzz": ["kiv-base/tests/alert_dialog_test.cpp"],
    "command_items_fuzz": ["kiv-base/tests/command_items_test.cpp", "kiv-base/tests/command_props_test.cpp"],
    "command_query_fuzz": ["kiv-base/tests/command_index_test.cpp"],
    "select_items_fuzz": ["kiv-base/tests/select_props_test.cpp", "kiv-base/tests/listbox_index_test.cpp"],
    "combobox_props_fuzz": ["kiv-base/tests/combobox_props_test.cpp"],
    "json_host_fuzz": ["kiv-core/tests/element/json_host_test.cpp", "kiv-core/tests/element/value_test.cpp",
                       "kiv-core/tests/element/builder_style_js_test.cpp", "kiv-core/tests/desktop",
                       "kiv-core/tests/color/js_value_test.cpp", "kiv-core/tests/geometry/js_value_test.cpp"],
    "geometry_json_fuzz": ["kiv-core/tests/geometry"],
    "attributed_text_fuzz": ["kiv-core/tests/text/attributed_test.cpp"],
    "js_specifiers_fuzz": ["kiv-js/tests/modules_test.cpp", "kiv-js/tests/chunks_test.cpp"],
}

SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'", "a": "\a",
                  "b": "\b", "f": "\f", "v": "\v", "?": "?"}


def decode_literal(body):
    """The bytes of an ordinary C++ string literal body (escapes resolved)."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode()
            i += 1
            continue
        e = body[i + 1] if i + 1 < len(body) else ""
        if e == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
            out.append(int(m.group(0), 16) & 0xFF if m else 0)
            i += 2 + (len(m.group(0)) if m else 0)
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(int(m.group(0), 8) & 0xFF)
            i += 1 + len(m.group(0))
        elif e in ("u", "U"):
            width = 4 if e == "u" else 8
            out += chr(int(body[i + 2:i + 2 + width], 16)).encode("utf-8", "surrogatepass")
            i += 2 + width
        else:
            out += SIMPLE_ESCAPES.get(e, e).encode()
            i += 2
    return bytes(out)


LITERAL = re.compile(r'(?:u8)?R"([^(\s]*)\((.*?)\)\1"|(?:u8)?"((?:[^"\\\n]|\\.)*)"', re.S)


def literals(text):
    # Adjacent literals ("a" "b") are one string, as the compiler joins them.
    pieces = []
    last_end = None
    for m in LITERAL.finditer(text):
        value = m.group(2).encode() if m.group(2) is not None else decode_literal(m.group(3))
        if last_end is not None and text[last_end:m.start()].strip() == "" and pieces:
            pieces[-1] += value
        else:
            pieces.append(value)
        last_end = m.end()
    return [p for p in pieces if p]


def files_under(root, entry):
    path = os.path.join(root, entry)
    if os.path.isfile(path):
        return [path]
    found = []
    for dirpath, _, names in os.walk(path):
        found += [os.path.join(dirpath, n) for n in names if n.endswith((".cpp", ".h"))]
    return sorted(found)


def write_seeds(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    for seed in seeds:
        name = hashlib.sha1(seed).hexdigest()
        with open(os.path.join(folder, name), "wb") as f:
            f.write(seed)


def attributed_pieces(strings):
    # The attributed text target reads pieces of (control byte, length byte, text).
    out = []
    for i, s in enumerate(strings):
        s = s[:255]
        out.append(bytes([i & 0x3F, len(s)]) + s)
        out.append(bytes([1, len(s)]) + s + bytes([0x20, len(s)]) + s)
    return out


def name_table(family):
    encoded = family.encode("utf-16-be")
    records = [(3, 1, 0x409, 1, encoded), (3, 1, 0x409, 16, encoded), (1, 0, 0, 1, family.encode("latin-1"))]
    header = struct.pack(">HHH", 0, len(records), 6 + 12 * len(records))
    body = b""
    table = header
    for platform, encoding, language, name_id, data in records:
        table += struct.pack(">HHHHHH", platform, encoding, language, name_id, len(data), len(body))
        body += data
    return table + body


def sfnt(tables):
    count = len(tables)
    out = struct.pack(">IHHHH", 0x00010000, count, 16, 0, 0)
    offset = 12 + 16 * count
    data = b""
    for tag, payload in sorted(tables.items()):
        out += struct.pack(">4sIII", tag, zlib.crc32(payload), offset + len(data), len(payload))
        data += payload + b"\0" * (-len(payload) % 4)
    return out + data


def woff1(font):
    count = struct.unpack(">H", font[4:6])[0]
    directory = b""
    data = b""
    offset = 44 + 20 * count
    for i in range(count):
        tag, checksum, at, length = struct.unpack(">4sIII", font[12 + 16 * i:28 + 16 * i])
        plain = font[at:at + length]
        packed = zlib.compress(plain)
        stored = packed if len(packed) < len(plain) else plain
        directory += struct.pack(">4sIIII", tag, offset + len(data), len(stored), length, checksum)
        data += stored + b"\0" * (-len(stored) % 4)
    header = struct.pack(">4sIIHHIHHIIIII", b"wOFF", 0x00010000, 44 + len(directory) + len(data), count, 0,
                         len(font), 1, 0, 0, 0, 0, 0, 0)
    return header + directory + data


def font_seeds():
    plain = sfnt({b"name": name_table("Seed Sans"), b"head": b"\0" * 54})
    return [plain, woff1(plain), b"wOF2" + b"\0" * 44, b"wOFF" + b"\0" * 40, b"\0\1\0\0\0\0"]


def main():
    root, out = sys.argv[1], sys.argv[2]
    for target, entries in SOURCES.items():
        seeds = set()
        for entry in entries:
            for path in files_under(root, entry):
                with open(path, encoding="utf-8", errors="replace") as f:
                    seeds.update(literals(f.read()))
        seeds = sorted(seeds)
        if target == "attributed_text_fuzz":
            seeds = attributed_pieces(seeds)
        write_seeds(os.path.join(out, target), seeds)
    write_seeds(os.path.join(out, "font_data_fuzz"), font_seeds())


if __name__ == "__main__":
    main()
