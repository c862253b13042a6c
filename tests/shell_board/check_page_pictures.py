#!/usr/bin/python3
"""Runs the page-picture writer and reads what it wrote with PIL, a reader of its own."""
import os
import subprocess
import sys
import tempfile

from PIL import Image

GREEN = (0x27, 0x41, 0x43)
BLACK = (0x21, 0x28, 0x2F)
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def rgb(img, x, y):
    return img.getpixel((x, y))[:3]


def near(a, b, tol):
    return all(abs(p - q) <= tol for p, q in zip(a, b))


def main(writer):
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([writer, folder], check=True, timeout=120)
        names = sorted(os.listdir(folder))
        # Written through a temporary file and a rename: nothing else is left behind.
        check(names == ["black.png", "box.png", "empty.png", "picture.jpg", "picture.png", "ruled.png",
                        "screen.png", "wide.png"], f"files {names}")

        for name in ("picture.png", "picture.jpg"):
            img = Image.open(os.path.join(folder, name)).convert("RGB")
            check(img.size == (1920, 1080), f"{name} size {img.size}")
            check(near(rgb(img, 50, 500), (0x30, 0x60, 0xA0), 6), f"{name} background {rgb(img, 50, 500)}")
            check(near(rgb(img, 960, 500), (255, 0, 0), 40), f"{name} ink {rgb(img, 960, 500)}")
            check(near(rgb(img, 960, 520), (0x30, 0x60, 0xA0), 6), f"{name} above ink")
        check(Image.open(os.path.join(folder, "picture.jpg")).format == "JPEG", "picture.jpg is not JPEG")

        box = Image.open(os.path.join(folder, "box.png")).convert("RGB")
        check(box.size == (240, 140), f"box size {box.size}")
        check(rgb(box, 20, 20)[0] > 200, f"box ink corner {rgb(box, 20, 20)}")
        check(rgb(box, 220, 120)[0] > 200, f"box ink end {rgb(box, 220, 120)}")
        check(rgb(box, 5, 5) == GREEN and rgb(box, 230, 10) == GREEN, "box margins")

        wide = Image.open(os.path.join(folder, "wide.png")).convert("RGB")
        check(wide.size == (5760, 500), f"wide size {wide.size}")
        # The ink from (20, 20) to (11500, 980) at half size: (10, 10) .. (5750, 490).
        check(rgb(wide, 10, 10)[2] > 200, f"wide start {rgb(wide, 10, 10)}")
        middle = max(rgb(wide, 2880, y)[2] for y in range(245, 256))
        check(middle > 200, f"wide middle {middle}")
        check(rgb(wide, 2885, 100) == GREEN, "wide off the ink")

        ruled = Image.open(os.path.join(folder, "ruled.png")).convert("RGB")
        check(ruled.size == (200, 100), f"ruled size {ruled.size}")
        # xian tiles of 81 from the top-left corner: lines on rows 10, 30, 50, 70, then 91.
        white = (255, 255, 255)
        line_rows = [y for y in range(100) if rgb(ruled, 100, y) != white]
        check(line_rows == [10, 30, 50, 70, 91], f"ruled lines {line_rows}")
        check(near(rgb(ruled, 100, 10), (248, 248, 248), 1), f"ruled grey {rgb(ruled, 100, 10)}")
        # Lines run across the whole width: the third column is cut at the edge.
        check(rgb(ruled, 199, 91) == rgb(ruled, 0, 91), "ruled last column")

        black = Image.open(os.path.join(folder, "black.png")).convert("RGBA")
        check(black.getpixel((5, 5)) == BLACK + (255,), f"black colour {black.getpixel((5, 5))}")
        # Ink x 0..400 at y 100; the picture's origin is (-20, 80).
        check(rgb(black, 20 + 250, 20) == (255, 255, 255), f"black ink {rgb(black, 270, 20)}")
        erased = [rgb(black, x, y) for x in range(20 + 55, 20 + 145) for y in range(12, 29)]
        check(all(p == BLACK for p in erased), "ink left under the block eraser")
        lassoed = [rgb(black, x, y) for x in range(20 + 305, 20 + 355) for y in range(14, 27)]
        check(all(p == BLACK for p in lassoed), "ink left under the lasso")

        empty = Image.open(os.path.join(folder, "empty.png")).convert("RGB")
        check(empty.size == (40, 40), f"empty size {empty.size}")
        colours = {rgb(empty, x, y) for x in range(40) for y in range(40)}
        check(GREEN in colours and len(colours) == 2, f"empty colours {colours}")

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
