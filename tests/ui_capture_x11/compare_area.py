"""Reads the saved area (JPEG) and the screen's test pattern (PNG) and prints, as JSON, the
area's format and size, the mean absolute difference from the pattern at the place given,
and the smallest such difference one pixel off in any direction."""
import json
import sys

from PIL import Image, ImageChops, ImageStat


def mean_diff(area, pattern, x, y):
    crop = pattern.crop((x, y, x + area.width, y + area.height))
    return sum(ImageStat.Stat(ImageChops.difference(area, crop)).mean) / 3


def main():
    jpg, png = sys.argv[1], sys.argv[2]
    x, y = int(sys.argv[3]), int(sys.argv[4])
    area = Image.open(jpg)
    fmt = area.format
    area = area.convert("RGB")
    pattern = Image.open(png).convert("RGB")
    shifted = min(mean_diff(area, pattern, x + dx, y + dy)
                  for dx in (-1, 0, 1) for dy in (-1, 0, 1) if dx or dy)
    print(json.dumps({"format": fmt, "size": list(area.size),
                      "exact": mean_diff(area, pattern, x, y), "shifted": shifted}))


main()
