#!/usr/bin/env python3
"""Packs the shipped TextMate grammars into the blob that kiv-grammar embeds.

usage: pack_grammars.py <grammars folder> <output blob>

The table below is the one list of the grammars we ship: the tm-grammars file, the name a language
look-up finds it by (no name: only embedded in others, never looked up), and the file extensions
it is found by (compared exactly). The set covers every language the syntax module's aliases lead
to, the common ones besides, and the grammars those embed.

Blob layout: "KIVGRAM1", a little-endian uint32 length and that many bytes of an index (JSON:
[{name, scope, extensions, offset, size, raw_size}]), then each grammar's minified JSON, compressed
with zlib on its own so that one is inflated only when first used; offsets count from the end of
the index.
"""
import json
import struct
import sys
import zlib
from pathlib import Path

GRAMMARS = [
    # file, name, extensions
    ("c", "C", ["c", "h"]),
    ("cpp", "C++", ["cpp", "cc", "cxx", "c++", "hpp", "hh", "hxx", "h++", "ipp", "inl"]),
    ("cpp-macro", None, []),
    ("csharp", "C#", ["cs", "csx"]),
    ("css", "CSS", ["css"]),
    ("diff", "Diff", ["diff", "patch"]),
    ("docker", "Dockerfile", ["Dockerfile", "dockerfile", "Containerfile"]),
    ("fsharp", "F#", ["fs", "fsi", "fsx"]),
    ("glsl", "GLSL", ["glsl", "vert", "frag"]),
    ("go", "Go", ["go"]),
    ("html", "HTML", ["html", "htm", "xhtml"]),
    ("ini", "INI", ["ini", "cfg", "conf", "properties"]),
    ("java", "Java", ["java"]),
    ("javascript", "JavaScript", ["js", "mjs", "cjs"]),
    ("json", "JSON", ["json"]),
    ("kotlin", "Kotlin", ["kt", "kts"]),
    ("lua", "Lua", ["lua"]),
    ("make", "Makefile", ["Makefile", "makefile", "GNUmakefile", "mk", "mak"]),
    ("markdown", "Markdown", ["md", "markdown", "mkd"]),
    ("objective-c", "Objective-C", ["m"]),
    ("python", "Python", ["py", "pyw", "pyi"]),
    ("regexp", None, []),
    ("ruby", "Ruby", ["rb", "rake", "gemspec"]),
    ("rust", "Rust", ["rs"]),
    ("scss", "SCSS", ["scss"]),
    ("shellscript", "Shell", ["sh", "bash", "zsh", "ksh"]),
    ("sql", "SQL", ["sql"]),
    ("swift", "Swift", ["swift"]),
    ("toml", "TOML", ["toml"]),
    ("tsx", "TSX", ["tsx"]),
    ("typescript", "TypeScript", ["ts", "mts", "cts"]),
    ("xml", "XML", ["xml", "xsd", "xsl", "svg", "plist"]),
    ("yaml", "YAML", ["yaml", "yml"]),
]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    folder, out = Path(sys.argv[1]), Path(sys.argv[2])
    index, chunks, offset = [], [], 0
    for file, name, extensions in GRAMMARS:
        path = folder / f"{file}.json"
        if not path.exists():
            sys.exit(f"pack_grammars: {path} is missing: run ./dev setup")
        grammar = json.loads(path.read_text(encoding="utf-8"))
        raw = json.dumps(grammar, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
        packed = zlib.compress(raw, 9)
        index.append({"name": name or "", "scope": grammar["scopeName"], "extensions": extensions,
                      "offset": offset, "size": len(packed), "raw_size": len(raw)})
        chunks.append(packed)
        offset += len(packed)
    head = json.dumps(index, separators=(",", ":")).encode("utf-8")
    blob = b"KIVGRAM1" + struct.pack("<I", len(head)) + head + b"".join(chunks)
    tmp = out.with_suffix(".tmp")
    tmp.write_bytes(blob)
    tmp.replace(out)


if __name__ == "__main__":
    main()
