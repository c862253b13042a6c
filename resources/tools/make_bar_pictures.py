#!/usr/bin/env python3
"""Writes the button bar's and the about box's SVG masters into resources/pictures/bar/ and
prints their lines for resources/pictures.list. The masters are committed; run this again
only to redraw them.

    python3 resources/tools/make_bar_pictures.py > /tmp/bar.list
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "pictures", "bar")

# One flat language with the board's pictures: a plain tile, a white line glyph.
STATE_FILL = {"NORMAL": "#1B3A6B", "OVER": "#2F66B8", "LOCK": "#7A8596", "FLASH": "#F08C1E"}
INK = "#FFFFFF"

# 48 x 60 tiles: a glyph of about 24 units around (24, 24), a short caption bar below.
GLYPHS = {
    "LOGO": '<circle cx="24" cy="24" r="11"/><path d="M18 24 L22 28 L30 20"/>',
    "RESTORE": '<path d="M15 29 L24 20 L33 29"/><path d="M15 35 H33"/>',
    "LIVE": '<rect x="12" y="15" width="24" height="17" rx="2"/><path d="M21 19 L28 23.5 L21 28 Z"/>',
    "TEAM": '<circle cx="17" cy="19" r="4"/><circle cx="31" cy="19" r="4"/>'
            '<path d="M10 34 Q17 25 24 34 Q31 25 38 34"/>',
    "PEN": '<path d="M14 35 L16 28 L30 14 L35 19 L21 33 Z"/><path d="M27 17 L32 22"/>',
    "OMX": '<path d="M16 14 L34 24 L16 34 Z"/>',
    "OVER": '<rect x="15" y="15" width="18" height="18" rx="2"/>',
    "MORE": '<circle cx="15" cy="24" r="1.5"/><circle cx="24" cy="24" r="1.5"/><circle cx="33" cy="24" r="1.5"/>',
    "ASK": '<path d="M12 14 H36 V30 H22 L16 36 V30 H12 Z"/><path d="M21 20 Q24 17 27 20 Q27 23 24 24 V26"/>',
    "PICK": '<circle cx="24" cy="24" r="11"/><path d="M24 24 L31 17"/><circle cx="24" cy="24" r="1.5"/>',
    "PUSH": '<path d="M24 34 V14 M16 22 L24 14 L32 22"/><path d="M14 36 H34"/>',
}
STATES = ["NORMAL", "OVER", "LOCK"]


def svg(w, h, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {w} {h}" width="{w}" height="{h}">\n'
            f"{body}</svg>\n")


def tile(stem, state):
    glyph = (f'  <g fill="none" stroke="{INK}" stroke-width="2.2" stroke-linecap="round" '
             f'stroke-linejoin="round">{GLYPHS[stem]}</g>\n')
    return svg(48, 60, f'  <rect width="48" height="60" fill="{STATE_FILL[state]}"/>\n{glyph}'
                       f'  <rect x="14" y="46" width="20" height="2" rx="1" fill="{INK}" opacity="0.6"/>\n')


def write(name, text):
    with open(os.path.join(OUT, name), "w", encoding="ascii") as f:
        f.write(text)


def main():
    os.makedirs(OUT, exist_ok=True)
    print("# Button bar: 11 buttons in three states, the Ask and More flash pictures")
    for stem in GLYPHS:
        for state in STATES:
            name = f"mb_{stem.lower()}_{state.lower()}.svg"
            write(name, tile(stem, state))
            print(f"bar/{name} MB_{stem}_{{}}_{state} 48 60")
    for stem in ("ASK", "MORE"):
        name = f"mb_{stem.lower()}_flash.svg"
        write(name, tile(stem, "FLASH"))
        print(f"bar/{name} MB_{stem}_{{}}_FLASH 48 60")
    # The about box: the product mark and the close picture.
    write("about_main.svg", svg(88, 88, '  <rect x="4" y="4" width="80" height="80" rx="18" fill="#1B3A6B"/>\n'
                                        '  <g fill="none" stroke="#FFFFFF" stroke-width="5" stroke-linecap="round" '
                                        'stroke-linejoin="round"><circle cx="44" cy="44" r="22"/>'
                                        '<path d="M33 44 L41 52 L56 37"/></g>\n'))
    write("about_close.svg", svg(44, 30, '  <path d="M17 10 L27 20 M27 10 L17 20" fill="none" stroke="#5B6573" '
                                         'stroke-width="2" stroke-linecap="round"/>\n'))
    print("# About box: the product mark and the close picture")
    print("bar/about_main.svg ABOUT_MAIN_{} 88 88")
    print("bar/about_close.svg ABOUT_CLOSE_{} 44 30")


if __name__ == "__main__":
    main()
