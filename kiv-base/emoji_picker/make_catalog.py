#!/usr/bin/env python3
"""Writes the emoji picker's built-in catalogue table from emojibase-data's English data.

Usage: make_catalog.py DATA_JSON OUTPUT

One tab-separated row per emoji, in emojibase's order, without its component group (2) and without
the entries that belong to no group: the emoji, the group number, the emoji version, the light
skin-tone form (the tone-1 skin, empty when the emoji takes no tone), the English name and one
field per keyword. Keywords are the dataset's tags split at white space, deduplicated and sorted by
code point. The output is written only when it changes, so a rebuild does not re-embed it.
"""
import json
import sys

LIGHT = "\U0001F3FB"
HEADER = (
    "# Emoji catalogue written by kiv-base/emoji_picker/make_catalog.py from emojibase-data 17.0.0 "
    "(MIT License); names and keywords from Unicode CLDR (Unicode License v3)\n"
    "# emoji\tgroup\tversion\tlight skin tone\tname\tkeywords...\n"
)


def version_text(value):
    if isinstance(value, int) or float(value).is_integer():
        return str(int(value))
    return repr(float(value))


def light_form(entry):
    for skin in entry.get("skins") or []:
        tone = skin.get("tone")
        tones = tone if isinstance(tone, list) else [tone]
        if tones and all(t == 1 for t in tones):
            return skin["emoji"]
    return ""


def clean(text, what):
    if any(c in text for c in "\t\r\n"):
        raise SystemExit(f"make_catalog: a {what} holds a tab or line break: {text!r}")
    return text


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        data = json.load(f)
    rows = [e for e in data if "group" in e and e["group"] != 2]
    rows.sort(key=lambda e: e["order"])
    lines = [HEADER]
    for e in rows:
        words = sorted({w for tag in e.get("tags") or [] for w in tag.split()})
        light = light_form(e)
        if e.get("skins") and not light:
            raise SystemExit(f"make_catalog: {e['label']} has skins but no light form")
        fields = [clean(e["emoji"], "emoji"), str(e["group"]), version_text(e["version"]),
                  clean(light, "tone form"), clean(e["label"], "name")] + [clean(w, "keyword") for w in words]
        lines.append("\t".join(fields) + "\n")
    text = "".join(lines).encode("utf-8")
    try:
        with open(sys.argv[2], "rb") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(sys.argv[2], "wb") as f:
        f.write(text)


if __name__ == "__main__":
    main()
