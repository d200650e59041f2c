#!/usr/bin/env python3
"""Packs the math fonts into the blob that the math font table embeds.

usage: pack_fonts.py <fonts folder> <output blob>

The fonts are the KaTeX TrueType files, in the order of the font table's identifiers 0 to 18.
Blob layout: one Zstandard frame; unpacked, for each font a little-endian uint32 length and that
many bytes of the font file. Compressed through the system's libzstd (ctypes), level 19.
"""
import ctypes
import ctypes.util
import struct
import sys
from pathlib import Path

FONTS = [
    "AMS-Regular", "Caligraphic-Regular", "Fraktur-Regular", "Fraktur-Bold", "Main-Bold",
    "Main-BoldItalic", "Main-Italic", "Main-Regular", "Math-BoldItalic", "Math-Italic",
    "SansSerif-Bold", "SansSerif-Italic", "SansSerif-Regular", "Script-Regular", "Size1-Regular",
    "Size2-Regular", "Size3-Regular", "Size4-Regular", "Typewriter-Regular",
]


def compress(raw: bytes) -> bytes:
    name = ctypes.util.find_library("zstd") or "libzstd.so.1"
    lib = ctypes.CDLL(name)
    lib.ZSTD_compressBound.restype = ctypes.c_size_t
    lib.ZSTD_compressBound.argtypes = [ctypes.c_size_t]
    lib.ZSTD_compress.restype = ctypes.c_size_t
    lib.ZSTD_compress.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
    lib.ZSTD_isError.restype = ctypes.c_uint
    lib.ZSTD_isError.argtypes = [ctypes.c_size_t]
    bound = lib.ZSTD_compressBound(len(raw))
    out = ctypes.create_string_buffer(bound)
    size = lib.ZSTD_compress(out, bound, raw, len(raw), 19)
    if lib.ZSTD_isError(size):
        sys.exit("pack_fonts: compression failed")
    return out.raw[:size]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    folder, out = Path(sys.argv[1]), Path(sys.argv[2])
    raw = bytearray()
    for name in FONTS:
        path = folder / f"KaTeX_{name}.ttf"
        if not path.exists():
            sys.exit(f"pack_fonts: {path} is missing: run ./dev setup (fonts-katex)")
        data = path.read_bytes()
        raw += struct.pack("<I", len(data)) + data
    blob = compress(bytes(raw))
    tmp = out.with_suffix(".tmp")
    tmp.write_bytes(blob)
    tmp.replace(out)


if __name__ == "__main__":
    main()
