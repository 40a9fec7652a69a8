#!/usr/bin/env python3
"""Cuts the few glyphs the program's own messages need (every character past
ASCII in its message texts) out of a Japanese font, as a font of its own
name, and writes its licence beside it.

    make_font.py FONT.ttf MESSAGES.h OUT.ttf LICENCE_IN OUT_LICENCE.txt

Needs fontTools (Debian's python3-fonttools)."""
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

FAMILY = "Shadink Messages"


def main():
    font_path, messages, out, licence_in, licence_out = sys.argv[1:6]
    with open(messages, encoding="utf-8") as f:
        wanted = sorted({c for c in f.read() if ord(c) > 0x7F})
    font = TTFont(font_path)
    original = font["name"].getDebugName(4) or font_path
    copyright_text = font["name"].getDebugName(0) or ""
    options = subset.Options()
    options.name_IDs = ["*"]
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[ord(c) for c in wanted])
    subsetter.subset(font)
    missing = [c for c in wanted if ord(c) not in font.getBestCmap()]
    if missing:
        sys.exit("make_font: %s has no glyph for %s" % (font_path, " ".join(missing)))
    # A font made from this one may not carry its name.
    names = font["name"]
    names.names = []
    for ident, text in ((0, copyright_text), (1, FAMILY), (2, "Regular"), (3, FAMILY + " subset"),
                        (4, FAMILY), (5, "Version 1.0"), (6, FAMILY.replace(" ", ""))):
        names.setName(text, ident, 3, 1, 0x409)
        names.setName(text, ident, 1, 0, 0)
    font.save(out)
    with open(licence_in, encoding="utf-8") as f:
        licence = f.read()
    with open(licence_out, "w", encoding="utf-8") as f:
        f.write(
            "%s (%s) holds the %d glyphs the program's messages need, cut out of\n"
            "%s (%s) by make_font.py in the source: renamed, as the licence below asks of a font made\nfrom it, and otherwise unchanged.\n"
            "To use the whole original font instead, put that file (Debian's fonts-ipafont-gothic\n"
            "package installs it) in its place under this name.\n"
            "Characters: %s\n\n%s"
            % (out.rsplit("/", 1)[-1], FAMILY, len(wanted), original, font_path, "".join(wanted), licence))


main()
