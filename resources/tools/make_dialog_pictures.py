#!/usr/bin/env python3
"""Writes the host dialogs' SVG masters (title bar, icon tables, end-of-class picture) into
resources/pictures/dialog/ and prints their lines for resources/pictures.list. The masters are
committed; run this again only to redraw them.

    python3 resources/tools/make_dialog_pictures.py > /tmp/dialog.list
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "pictures", "dialog")

# One visual language with the other pictures: flat shapes, rounded line ends, few colours.
ACCENT = "#2F7DE1"
ACCENT_DARK = "#2467BD"
INK = "#5B6573"
TITLE_INK = "#DCE6F5"
FONT = "Noto Sans CJK SC, Microsoft YaHei, sans-serif"


def svg(w, h, body, view=None):
    view = view or f"0 0 {w} {h}"
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="{view}" width="{w}" height="{h}">\n'
            f"{body}</svg>\n")


def write(name, text):
    with open(os.path.join(OUT, name), "w", encoding="utf-8") as f:
        f.write(text)


def stroke(colour, width=2.5):
    return (f'fill="none" stroke="{colour}" stroke-width="{width}" '
            f'stroke-linecap="round" stroke-linejoin="round"')


# ---- title bar: 42 x 42 buttons on the dark blue bar -------------------------------------

TITLE_GLYPHS = {
    "CLOSE": '<path d="M15 15 L27 27 M27 15 L15 27"/>',
    "MAX": '<rect x="14" y="14" width="14" height="14" rx="1.5"/>',
    "RESTORE": '<rect x="13" y="17" width="12" height="12" rx="1.5"/>'
               '<path d="M17 17 V13.5 H28.5 V25 H25"/>',
    "MIN": '<path d="M14 21 H28"/>',
}


def title_button(icon, state):
    back = {"NORMAL": "", "OVER": "#FFFFFF2E", "CLICK": "#FFFFFF4D"}[state]
    if icon == "CLOSE" and state != "NORMAL":
        back = {"OVER": "#E5484D", "CLICK": "#C4373C"}[state]
    ink = TITLE_INK if state == "NORMAL" else "#FFFFFF"
    body = ""
    if back:
        colour, opacity = back[:7], (int(back[7:], 16) / 255 if len(back) > 7 else 1)
        body += (f'  <rect x="5" y="5" width="32" height="32" rx="8" fill="{colour}" '
                 f'fill-opacity="{opacity:.2f}"/>\n')
    body += f"  <g {stroke(ink, 2.2)}>{TITLE_GLYPHS[icon]}</g>\n"
    return svg(42, 42, body)


def logo():
    # A ring with a dot: the host's mark, light on the dark bar.
    return svg(42, 42,
               '  <circle cx="21" cy="21" r="12" fill="none" stroke="#35C8F5" stroke-width="4"/>\n'
               '  <circle cx="21" cy="21" r="4.5" fill="#FFFFFF"/>\n'
               '  <circle cx="30" cy="12" r="3" fill="#FFFFFF"/>\n')


# ---- glyphs on the white client area, drawn in a 50 x 50 box -------------------------------

GLYPHS = {
    # a screen with a crop frame
    "SCREENSHOT": '<path d="M15 9 V35 H41"/><path d="M9 15 H35 V41"/>',
    # a pencil on the diagonal with a line under it
    "EDIT": '<path d="M12 38 L14 30 L32 12 L38 18 L20 36 Z"/><path d="M29 15 L35 21"/>',
    # a folder
    "SELECT_FILE": '<path d="M8 16 V38 H42 V20 H25 L21 15 H9 Z"/><path d="M8 24 H42"/>',
    # three people
    "GROUP": '<circle cx="25" cy="17" r="5"/><path d="M16 36 C16 28 34 28 34 36"/>'
             '<circle cx="12" cy="21" r="4"/><path d="M5 36 C5 30 12 28 15 30"/>'
             '<circle cx="38" cy="21" r="4"/><path d="M45 36 C45 30 38 28 35 30"/>',
    # a tick and a small 2
    "SECOND": '<path d="M9 26 L18 35 L33 16"/><path d="M35 30 C35 25 43 25 43 30 C43 34 35 37 35 41 H43"/>',
    # a clipboard with a tick
    "SIGNIN": '<rect x="12" y="11" width="26" height="31" rx="3"/><path d="M20 8 H30 V14 H20 Z"/>'
              '<path d="M18 28 L23 33 L32 23"/>',
    # a raised hand
    "APPLY": '<path d="M17 40 C12 34 11 28 11 24 C11 21 15 21 16 24 L17 27 V13 C17 10 21 10 21 13 V24 '
             'V10 C21 7 25 7 25 10 V24 V12 C25 9 29 9 29 12 V25 V16 C29 13 33 13 33 16 V30 '
             'C33 36 30 40 26 41 H20 Z"/>',
    # magnifiers
    "ZOOMOUT": '<circle cx="21" cy="21" r="12"/><path d="M30 30 L41 41 M15 21 H27"/>',
    "ZOOMIN": '<circle cx="21" cy="21" r="12"/><path d="M30 30 L41 41 M15 21 H27 M21 15 V27"/>',
    # tiles and stretch
    "STUDENT_TILE": '<rect x="9" y="9" width="13" height="13" rx="2"/><rect x="28" y="9" width="13" '
                    'height="13" rx="2"/><rect x="9" y="28" width="13" height="13" rx="2"/>'
                    '<rect x="28" y="28" width="13" height="13" rx="2"/>',
    "STUDENT_STRETCH": '<path d="M10 19 V10 H19 M31 10 H40 V19 M40 31 V40 H31 M19 40 H10 V31"/>'
                       '<path d="M10 10 L21 21 M40 10 L29 21 M40 40 L29 29 M10 40 L21 29"/>',
    # an eye
    "PREVIEW": '<path d="M6 25 C13 14 37 14 44 25 C37 36 13 36 6 25 Z"/><circle cx="25" cy="25" r="6"/>',
}
GLYPHS["SCREENSHOT2"] = GLYPHS["SCREENSHOT"]
GLYPHS["EDIT2"] = GLYPHS["EDIT"]


def glyph_icon(w, h, glyph, state, two_state):
    """NORMAL: ink glyph; OVER: accent glyph (toggle) or accent disc with a white glyph;
    CLICK: dark accent disc with a white glyph."""
    if state == "NORMAL":
        body = f'  <g {stroke(INK)}>{glyph}</g>\n'
    elif state == "OVER" and not two_state:
        body = f'  <g {stroke(ACCENT)}>{glyph}</g>\n'
    else:
        disc = ACCENT if state == "OVER" else ACCENT_DARK
        body = (f'  <rect x="1" y="1" width="48" height="48" rx="12" fill="{disc}"/>\n'
                f'  <g {stroke("#FFFFFF")}>{glyph}</g>\n')
    return svg(w, h, body, view="0 0 50 50")


def pill(w, h, text, glyph, state):
    fill = "#FFFFFF" if state == "NORMAL" else ACCENT
    ink = ACCENT if state == "NORMAL" else "#FFFFFF"
    r = h / 2
    size = round(h * 0.42)
    body = (f'  <rect x="1" y="1" width="{w - 2}" height="{h - 2}" rx="{r - 1}" fill="{fill}" '
            f'stroke="{ACCENT}" stroke-width="1.5"/>\n')
    text_x = r
    if glyph:
        s = h * 0.5
        x0, y0 = r * 0.55, (h - s) / 2
        body += (f'  <g transform="translate({x0:.1f} {y0:.1f}) scale({s / 50:.3f})" '
                 f'{stroke(ink, 4)}>{glyph}</g>\n')
        text_x = x0 + s + h * 0.18
    body += (f'  <text x="{(text_x + w - r * 0.6) / 2:.1f}" y="{h / 2 + size * 0.36:.1f}" '
             f'font-family="{FONT}" font-size="{size}" fill="{ink}" '
             f'text-anchor="middle">{text}</text>\n')
    return svg(w, h, body)


PLUS = '<path d="M25 10 V40 M10 25 H40"/>'
FOLDER = GLYPHS["SELECT_FILE"]
CLOCK = '<circle cx="25" cy="25" r="17"/><path d="M25 15 V25 L32 30"/>'

# name, width, height, maker(state)
TWO_STATE = [
    ("SUBJECT_NEW", 110, 36, lambda s: pill(110, 36, "新建课程", PLUS, s)),
    ("SUBJECT_OPEN", 110, 36, lambda s: pill(110, 36, "打开课程", FOLDER, s)),
    ("SCREENSHOT2", 50, 50, None),
    ("EDIT2", 50, 50, None),
    ("SELECT_FILE", 50, 50, None),
    ("ANSWER_DETAIL", 68, 34, lambda s: pill(68, 34, "详情", None, s)),
    ("ACT_HIS", 130, 42, lambda s: pill(130, 42, "历史活动", CLOCK, s)),
    ("GROUP", 50, 50, None),
    ("SECOND", 50, 50, None),
    ("SIGNIN", 50, 50, None),
    ("APPLY", 50, 50, None),
    ("ZOOMOUT", 36, 36, None),
    ("ZOOMIN", 36, 36, None),
]
TOGGLE = [
    ("STUDENT_TILE", 30, 30),
    ("STUDENT_STRETCH", 30, 30),
    ("SCREENSHOT", 40, 40),
    ("EDIT", 40, 40),
    ("PREVIEW", 40, 40),
]


def over_picture():
    # The end of a class: an open door of light, a bell, and a tick for the saved records.
    return svg(278, 330, """  <circle cx="139" cy="150" r="118" fill="#EAF2FD"/>
  <rect x="64" y="74" width="150" height="190" rx="10" fill="#FFFFFF" stroke="#C9D8EE" stroke-width="3"/>
  <rect x="80" y="96" width="118" height="12" rx="6" fill="#D6E6FB"/>
  <rect x="80" y="122" width="96" height="12" rx="6" fill="#D6E6FB"/>
  <rect x="80" y="148" width="108" height="12" rx="6" fill="#D6E6FB"/>
  <path d="M139 180 C112 180 104 200 104 222 V236 L94 248 H184 L174 236 V222 C174 200 166 180 139 180 Z"
        fill="#2F7DE1"/>
  <circle cx="139" cy="176" r="7" fill="#2F7DE1"/>
  <path d="M126 256 C126 266 152 266 152 256" fill="#2467BD"/>
  <circle cx="204" cy="238" r="30" fill="#35C8F5"/>
  <path d="M190 238 L200 248 L219 228" fill="none" stroke="#FFFFFF" stroke-width="7"
        stroke-linecap="round" stroke-linejoin="round"/>
  <path d="M70 200 L58 194 M72 216 L58 218 M206 168 L220 158 M210 186 L226 184" fill="none"
        stroke="#9CC2F2" stroke-width="4" stroke-linecap="round"/>
  <rect x="52" y="290" width="174" height="10" rx="5" fill="#D6E6FB"/>
""")


def main():
    os.makedirs(OUT, exist_ok=True)
    lines = ["# Dialog title bar: the logo and the window buttons, in icon-table order"]
    write("logo.svg", logo())
    lines.append("dialog/logo.svg LOGO_{}_NORMAL 42 42")
    for icon in ("CLOSE", "MAX", "RESTORE", "MIN"):
        for state in ("NORMAL", "OVER", "CLICK"):
            f = f"{icon.lower()}_{state.lower()}.svg"
            write(f, title_button(icon, state))
            lines.append(f"dialog/{f} {icon}_{{}}_{state} 42 42")
    lines.append("# Dialog icons of two states, in icon-table order")
    for name, w, h, maker in TWO_STATE:
        for state in ("NORMAL", "OVER"):
            f = f"{name.lower()}_{state.lower()}.svg"
            write(f, maker(state) if maker else glyph_icon(w, h, GLYPHS[name], state, True))
            lines.append(f"dialog/{f} {name}_{{}}_{state} {w} {h}")
    lines.append("# Dialog toggle icons, in icon-table order")
    for name, w, h in TOGGLE:
        for state in ("NORMAL", "OVER", "CLICK"):
            f = f"toggle_{name.lower()}_{state.lower()}.svg"
            write(f, glyph_icon(w, h, GLYPHS[name], state, False))
            lines.append(f"dialog/{f} {name}_{{}}_{state} {w} {h}")
    lines.append("# End-of-class dialog")
    write("over.svg", over_picture())
    lines.append("dialog/over.svg OVER_{} 278 330")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
