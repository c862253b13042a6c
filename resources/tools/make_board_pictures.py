#!/usr/bin/env python3
"""Writes the whiteboard's SVG masters into resources/pictures/board/ and prints their lines
for resources/pictures.list. The masters are committed; run this again only to redraw them.

    python3 resources/tools/make_board_pictures.py > /tmp/board.list
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "pictures", "board")

# One visual language with the other pictures: flat shapes, rounded line ends, few colours.
BAR_STATE_COLOURS = {"NORMAL": "#E6ECF5", "OVER": "#35C8F5", "NA": "#5F6E85"}
PANEL_INK = "#33404F"
PANEL_ACCENT = "#1E88E5"


def svg(w, h, body, view=None):
    view = view or f"0 0 {w} {h}"
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="{view}" width="{w}" height="{h}">\n'
            f"{body}</svg>\n")


def write(name, text):
    with open(os.path.join(OUT, name), "w", encoding="ascii") as f:
        f.write(text)


# ---- the brush tip: a teardrop on the diagonal, point top-left, round end bottom-right ------

def teardrop():
    px, py = 2.0, 2.0
    cx, cy, r = 38.5, 38.5, 20.5
    d = math.hypot(cx - px, cy - py)
    base = math.atan2(cy - py, cx - px)
    # Tangent points of the two lines from the point to the round end.
    a = math.acos(r / d)
    t1 = (cx + r * math.cos(base + math.pi - a), cy + r * math.sin(base + math.pi - a))
    t2 = (cx + r * math.cos(base + math.pi + a), cy + r * math.sin(base + math.pi + a))
    path = (f"M{px:.2f} {py:.2f} L{t1[0]:.2f} {t1[1]:.2f} "
            f"A{r} {r} 0 1 0 {t2[0]:.2f} {t2[1]:.2f} Z")
    return svg(60, 60, f'  <path d="{path}" fill="#FFFFFF"/>\n')


# ---- tool bar buttons: 60 x 48, a glyph of about 26 units in the middle --------------------

BAR_GLYPHS = {
    # previous and next page: chevrons
    "PRIOR": '<path d="M34 13 L23 24 L34 35"/>',
    "NEXT": '<path d="M26 13 L37 24 L26 35"/>',
    # new page: a sheet with a folded corner and a plus
    "CREATE": '<path d="M21 11 H33 L39 17 V37 H21 Z"/><path d="M33 11 V17 H39"/>'
              '<path d="M30 22 V32 M25 27 H35"/>',
    # background: a board on an easel
    "BOARD": '<rect x="15" y="11" width="30" height="20" rx="2"/>'
             '<path d="M22 31 L18 38 M38 31 L42 38 M30 31 V36"/><path d="M20 17 H32 M20 23 H27"/>',
    # pen: a pencil lying on the diagonal
    "PEN": '<path d="M19 37 L21 29 L36 14 L42 20 L27 35 Z"/><path d="M33 17 L39 23 M21 29 L27 35"/>',
    # eraser: a tilted block with its sleeve, on a base line
    "ERASER": '<path d="M17 30 L31 16 L42 27 L32 37 H24 Z"/><path d="M24 23 L35 34"/>'
              '<path d="M32 37 H43"/>',
    # undo: an arrow turning back
    "UNDO": '<path d="M23 15 L17 21 L23 27"/><path d="M17 21 H32 C37.5 21 41 24.5 41 29 '
            'C41 33.5 37.5 37 32 37 H24"/>',
    # save: an arrow into a tray
    "SAVE": '<path d="M30 11 V28 M23 21 L30 28 L37 21"/><path d="M18 29 V36 H42 V29"/>',
    # close: a cross in a circle
    "CLOSE": '<circle cx="30" cy="24" r="13"/><path d="M25 19 L35 29 M35 19 L25 29"/>',
}

BAR_STATES = {
    "PRIOR": ["NORMAL", "OVER", "NA"],
    "NEXT": ["NORMAL", "OVER", "NA"],
    "CREATE": ["NORMAL", "OVER", "NA"],
    "BOARD": ["NORMAL", "OVER"],
    "PEN": ["NORMAL", "OVER"],
    "ERASER": ["NORMAL", "OVER"],
    "UNDO": ["NORMAL", "OVER", "NA"],
    "SAVE": ["NORMAL", "OVER", "NA"],
    "CLOSE": ["NORMAL", "OVER"],
}


def bar_button(button, state):
    colour = BAR_STATE_COLOURS[state]
    body = ""
    if state == "OVER":
        # The hovered button sits on a soft light plate.
        body += '  <rect x="4" y="3" width="52" height="42" rx="6" fill="#FFFFFF" fill-opacity="0.12"/>\n'
    body += (f'  <g fill="none" stroke="{colour}" stroke-width="2.6" stroke-linecap="round" '
             f'stroke-linejoin="round">{BAR_GLYPHS[button]}</g>\n')
    return svg(60, 48, body)


# ---- option panel items: 26 x 26 units, drawn for 300 % (78 x 78 pixels) --------------------

def panel(body):
    return svg(78, 78, body, view="0 0 26 26")


def outline(extra):
    return (f'  <g fill="none" stroke="{PANEL_INK}" stroke-width="1.4" stroke-linecap="round" '
            f'stroke-linejoin="round">{extra}</g>\n')


def swatch(colour):
    return (f'  <rect x="3" y="3" width="20" height="20" rx="3" fill="{colour}" '
            f'stroke="{PANEL_INK}" stroke-width="1"/>\n')


def grid_cells(n):
    step = 18.0 / n
    lines = "".join(f"M{4 + i * step:.2f} 4 V22 M4 {4 + i * step:.2f} H22 " for i in range(1, n))
    return outline(f'<rect x="4" y="4" width="18" height="18" rx="1"/><path d="{lines}"/>')


PANEL = {
    # pen models: a brush with a swelling tip, and a fine-tipped pen
    "PM_SOFT": outline('<path d="M21 3 L13 12"/>')
               + f'  <path d="M13 11 C9 12 7 16 4 23 C11 21 15 18 15 14 Z" fill="{PANEL_INK}"/>\n',
    "PM_HARD": outline('<path d="M5 21 L6 17 L18 5 L21 8 L9 20 Z"/><path d="M16 7 L19 10"/>'
                       '<path d="M4 24 H22"/>'),
    # erasers: a block, a lasso, a clean sweep
    "EM_RECT": f'  <rect x="4" y="7" width="18" height="12" rx="2" fill="{PANEL_ACCENT}"/>\n'
               '  <rect x="4" y="7" width="7" height="12" rx="2" fill="#FFFFFF" fill-opacity="0.55"/>\n',
    "EM_TRAP": outline('<ellipse cx="13" cy="11" rx="9" ry="6.5" stroke-dasharray="2.4 2"/>'
                       '<path d="M8 16 C6 19 7 22 10 23"/>'),
    "EM_CLEAN": outline('<path d="M5 7 H21 M10 7 V4.5 H16 V7"/><path d="M7 7 L8.5 23 H17.5 L19 7"/>'
                        '<path d="M11 11 V19 M15 11 V19"/>'),
    # backgrounds: the three board colours and the screen picture
    "BM_GREEN": swatch("#274143"),
    "BM_BLACK": swatch("#21282F"),
    "BM_WHITE": swatch("#FFFFFF"),
    "BM_SCREEN": outline('<rect x="3" y="4" width="20" height="14" rx="1.5"/><path d="M13 18 V22 M8 22 H18"/>')
                 + f'  <path d="M5 16 L10 10 L13 13 L16 9 L21 16 Z" fill="{PANEL_ACCENT}"/>\n',
    # grid types: none, tian (square with a dashed centre cross), xian (ruled lines)
    "BT_NONE": outline('<rect x="4" y="4" width="18" height="18" rx="1"/>'),
    "BT_TIAN": outline('<rect x="4" y="4" width="18" height="18" rx="1"/>'
                       '<path d="M13 5 V21 M5 13 H21" stroke-dasharray="1.6 1.4" stroke-width="1"/>'),
    "BT_XIAN": outline('<path d="M4 6 H22 M4 10.7 H22 M4 15.3 H22 M4 20 H22"/>'),
    # grid sizes: small cells, medium, large
    "BS_XIAO": grid_cells(4),
    "BS_ZHONG": grid_cells(3),
    "BS_DA": grid_cells(2),
}


# ---- grid tiles: grey 185 at about 10 % opacity, pixel-aligned so the lines stay crisp ------

GRID_GREY = "#B9B9B9"
GRID_OPACITY = "0.094"  # alpha 24


def rects(items):
    return "".join(f'  <rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{GRID_GREY}" '
                   f'fill-opacity="{GRID_OPACITY}"/>\n' for x, y, w, h in items)


def tian_tile(side):
    t = 2 if side >= 100 else 1
    mid = side // 2 - t // 2
    items = [(0, 0, side, t), (0, side - t, side, t), (0, t, t, side - 2 * t), (side - t, t, t, side - 2 * t)]
    dash, gap = (4, 3) if side < 100 else (6, 4)
    pos = t
    while pos < side - t:
        length = min(dash, side - t - pos)
        if not (mid <= pos + length and pos <= mid + t):  # leave the crossing to one piece
            items.append((mid, pos, t, length))
            items.append((pos, mid, length, t))
        pos += dash + gap
    items.append((mid, mid, t, t))
    return svg(side, side, rects(items))


def xian_tile(side):
    t = 2 if side >= 100 else 1
    items = [(0, int((k + 0.5) * side / 4), side, t) for k in range(4)]
    return svg(side, side, rects(items))


def main():
    os.makedirs(OUT, exist_ok=True)
    lines = ["# Whiteboard: the brush tip in 60 sizes (side n for odd n, n + 1 for even n, at least 3)"]
    write("dot.svg", teardrop())
    for n in range(1, 61):
        side = max(3, n if n % 2 else n + 1)
        lines.append(f"board/dot.svg DOT_{n} {side} {side}")
    lines.append("# Whiteboard tool bar, in button order: NORMAL, OVER and, where the bar has one, NA")
    for button, states in BAR_STATES.items():
        for state in states:
            master = f"annotate_{button.lower()}_{state.lower()}.svg"
            write(master, bar_button(button, state))
            lines.append(f"board/{master} ANNOTATE_{button}_{state}_{{}} 60 48")
    lines.append("# Whiteboard option panels: 26 x 26 items drawn for 300 %")
    for name, body in PANEL.items():
        master = f"{name.lower()}.svg"
        write(master, panel(body))
        lines.append(f"board/{master} {name} 78 78")
    lines.append("# Whiteboard grid tiles: tian and xian in three sizes")
    for i, side in enumerate((54, 81, 108), start=1):
        write(f"grid_tian{i}.svg", tian_tile(side))
        write(f"grid_xian{i}.svg", xian_tile(side))
        lines.append(f"board/grid_tian{i}.svg BOARD_BKG_TIAN{i} {side} {side}")
        lines.append(f"board/grid_xian{i}.svg BOARD_BKG_XIAN{i} {side} {side}")
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
