#!/usr/bin/env python3
"""Writes the starting corpus of every fuzz target: the string literals of the tests that feed the
same parser, and for font data a few small fonts made here (a plain font with a naming table, the
same packed as WOFF 1.0, and WOFF 2.0 headers).

usage: seeds.py <source-root> <output-dir>   (one folder per target under <output-dir>)
"""
import hashlib
import json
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
    "animation_json_fuzz": ["kiv-core/tests/animation/motion_decoder_test.cpp",
                            "kiv-core/tests/animation/easing_decoder_test.cpp"],
    "attributed_text_fuzz": ["kiv-core/tests/text/attributed_test.cpp"],
    "svg_text_fuzz": ["kiv-core/tests/svg/svg_test.cpp"],
    "image_cache_fuzz": ["kiv-core/tests/image/entry_test.cpp", "kiv-core/tests/image/freshness_test.cpp"],
    "js_specifiers_fuzz": ["kiv-js/tests/modules_test.cpp", "kiv-js/tests/chunks_test.cpp"],
    "svg_path_fuzz": ["kiv-core/tests/canvas/svg_path_test.cpp"],
    "canvas_font_fuzz": ["kiv-core/tests/canvas/font_composite_test.cpp"],
    "data_url_fuzz": ["kiv-js/tests/web_fetch_test.cpp", "kiv-js/tests/web_headers_test.cpp"],
    "intl_options_fuzz": ["kiv-js/tests/format_number_test.cpp", "kiv-js/tests/format_date_test.cpp"],
    "launch_urls_fuzz": ["kiv-core/tests/url_scheme", "kiv-platform-macos/tests/app_test.cpp"],
    "file_drop_uris_fuzz": ["kiv-platform-macos/tests/file_drop_test.cpp"],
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


def image_cache_entry(header, body):
    """One image disk-cache entry file: magic, header length, header, body length, CRC-32, body."""
    crc = zlib.crc32(header + body) & 0xFFFFFFFF
    return b"KIVIMG1\n" + struct.pack("<I", len(header)) + header + struct.pack("<QI", len(body), crc) + body


def image_cache_seeds():
    head = b"url\thttps://example.com/a.png\nfresh\t1704067260\nstrict\t0\n"
    return [image_cache_entry(head, b"\x89PNG"),
            image_cache_entry(head + b"cache-control\tmax-age=60\netag\t\"v1\"\nvary\tAccept\n", b""),
            image_cache_entry(b"url\tu\r\nfresh\t+15\r\nstrict\t1", b"body")]
def canvas_op_seeds():
    # Recorded op lists as the canvas decoder reads them; {"__av": id} is an animated value.
    lists = [
        [], [7], [8.9, 1, 2], [2, {"__av": 1}, 3, 24, {"__av": 2}, 32, {"__av": 1}],
        [18, [50, "M0 0 L10 0 L0 10 Z"], "evenodd"], [19, [8, 0, 0, 12, 5, 5, 4, 0, 6.3, True, 17]],
        [20, [15, 0, 0, 10, 10, 16, 1, 1, 8, 8, 2, 2, 2, 2], "nonzero"],
        [24, [0, 0, 0, 100, 0, [1.5, "red", -1, "blue", 0.5, "x"]]], [25, [1, 0, 0, 0, 5, 5, 9, [0, "lime"]]],
        [24, [2, 0.5, 10, 10, [0, "#fff", 1, "rgba(0,0,0,0.5)"]]], [30, [1, 2, 3]], [30, [1, -2]],
        [27, "round", 28, "bevel", 29, 0.5, 31, 3, 33, "multiply", 34, "red", 35, -3, 36, 1, 2],
        [37, "bold italic 12pt \"Helvetica Neue\", Arial", 43, "tabular-nums", 38, "center", 39, "middle"],
        [40, "hello", 1, 2, 30, 41, "hi", 0, 0, None], [42, "a.png", [0, 0, 1, 1], 0, 0, 10, 10],
        [5, 1, 0, 0, 1, 0, 0, 6, 1, 0, 0, 1, 0, 0, 0, 1, 21, 0, 0, 5, 5, 22, 1, 1, 3, 3, 23, 2, 2, 1, 1],
        [2, 10], ["x"], [44], [18, [2, 0, 0], "nonzero"],
    ]
    return [json.dumps(entry).encode() for entry in lists]


def host_prop_seeds():
    pairs = [
        ("anchor", {"origin": {"x": 1, "y": 2}, "size": {"width": -5, "height": 10}}), ("anchor", {"x": 1, "y": 2}),
        ("classList", {"a": True, "b": 0, "c": "yes"}), ("supportedOrientations", ["landscape", "portrait"]),
        ("keyboardShouldPersistTaps", "handled"), ("decelerationRate", "fast"), ("selectedRange", {"start": 3}),
        ("stickyHeaderIndices", [2, -1, "x", 0]), ("splice", [1, 2, 3]), ("hitSlop", 4),
        ("hitSlop", {"top": 1, "left": 2}), ("slot", "header"), ("contentOffset", {"x": 3}),
        ("scrollbar", {"thumb": {"color": "red", "deep": [[[1]]]}}), ("scrollbar", False),
        ("pan", {"x": {"__av": 1}}), ("uniforms", {"tint": "red", "v": [1, 2]}), ("src", {"uri": "a.png", "scales": [1, 2, 3]}),
    ]
    return [json.dumps({"name": name, "value": value}).encode() for name, value in pairs]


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
        if target == "image_cache_fuzz":
            seeds += image_cache_seeds()
        write_seeds(os.path.join(out, target), seeds)
    write_seeds(os.path.join(out, "font_data_fuzz"), font_seeds())
    write_seeds(os.path.join(out, "canvas_ops_fuzz"), canvas_op_seeds())
    write_seeds(os.path.join(out, "host_props_fuzz"), host_prop_seeds())


if __name__ == "__main__":
    main()
