#!/usr/bin/env python3
"""Writes the pick dialog's countdown frames (3, 2, 1 and the go sign, 15 frames each, 290 x 222)
into resources/pictures/countdown/ and prints their lines for resources/pictures.list. Each
frame is named after its item of the dialog's image list, "-" written as "_". The masters are
committed; run this again only to redraw them.

    python3 resources/tools/make_countdown_pictures.py > /tmp/countdown.list
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "pictures", "countdown")

ACCENT = "#2F7DE1"
TRACK = "#DCE6F5"
GO = "#F76969"
FONT = "Noto Sans CJK SC, Microsoft YaHei, sans-serif"
W, H = 290, 222
CX, CY, R = W / 2, H / 2, 92


def frame(sign, step):
    """Step 1 to 15 of one sign: the ring fills as the second runs, the sign pops in over the
    first frames and settles."""
    t = step / 15.0
    colour = GO if sign == "GO" else ACCENT
    pop = 1.0 + 0.35 * max(0.0, 1.0 - step / 5.0)
    opacity = min(1.0, 0.35 + step / 6.0)
    length = 2 * math.pi * R
    filled = length * t
    size = 104 if sign == "GO" else 132
    body = (
        f'<circle cx="{CX}" cy="{CY}" r="{R + 12}" fill="#FFFFFF" fill-opacity="0.92"/>\n'
        f'<circle cx="{CX}" cy="{CY}" r="{R}" fill="none" stroke="{TRACK}" stroke-width="10"/>\n'
        f'<circle cx="{CX}" cy="{CY}" r="{R}" fill="none" stroke="{colour}" stroke-width="10" '
        f'stroke-linecap="round" stroke-dasharray="{filled:.2f} {length:.2f}" '
        f'transform="rotate(-90 {CX} {CY})"/>\n'
        f'<g transform="translate({CX} {CY}) scale({pop:.3f}) translate({-CX} {-CY})" opacity="{opacity:.2f}">\n'
        f'<text x="{CX}" y="{CY + size * 0.36:.1f}" text-anchor="middle" font-family="{FONT}" '
        f'font-weight="bold" font-size="{size}" fill="{colour}">{sign}</text>\n'
        f"</g>\n")
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {W} {H}" width="{W}" height="{H}">\n'
            f"{body}</svg>\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    print("# Pick dialog: the quick answer's countdown, 15 frames of each sign, named after the image")
    print("# list's items")
    for group, sign in ((3, "3"), (2, "2"), (1, "1"), (0, "GO")):
        for step in range(1, 16):
            suffix = f"go{step}" if sign == "GO" else f"{sign}_{step}"
            name = f"go_0000s_{group:04d}s_{15 - step:04d}_{suffix}"
            with open(os.path.join(OUT, name + ".svg"), "w", encoding="utf-8") as f:
                f.write(frame(sign, step))
            print(f"countdown/{name}.svg {name} {W} {H}")


if __name__ == "__main__":
    main()
