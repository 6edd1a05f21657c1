#!/usr/bin/env python3
"""Draws the launcher's pictures as 24-bit BMP files: the picture buttons
(BUTTON_OPTIONS and BUTTON_START, up/down/focused and START's disabled
picture), the status form's background (149) and the internet test's result
icons (146 failed, 147 passed, 148 running).

    make_launcher_bitmaps.py <output folder>
"""
import os
import struct
import sys


def bmp(width, height, pixel):
    """A bottom-up 24-bit BMP; pixel(x, y) gives (r, g, b) with y from the top."""
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        line += b"\0" * (row - width * 3)
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + bytes(data)


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def button(width, height, top, bottom, border):
    """A rounded button with a vertical gradient and a border."""
    radius = min(8, height // 3)

    def pixel(x, y):
        # Outside the rounded corners: the form's background colour.
        for cx, cy in ((radius, radius), (width - 1 - radius, radius), (radius, height - 1 - radius),
                       (width - 1 - radius, height - 1 - radius)):
            if (x < radius or x > width - 1 - radius) and (y < radius or y > height - 1 - radius):
                dx, dy = x - cx, y - cy
                d = dx * dx + dy * dy
                if abs(dx) <= radius and abs(dy) <= radius:
                    if d > radius * radius:
                        return background(x, y)
                    if d > (radius - 2) * (radius - 2):
                        return border
        if x < 2 or y < 2 or x >= width - 2 or y >= height - 2:
            return border
        return mix(top, bottom, y / max(1, height - 1))

    return bmp(width, height, pixel)


def background(x, y):
    # The status form: a light blue-grey gradient under a darker rule at the top.
    if y < 3:
        return (70, 100, 150)
    return mix((236, 240, 247), (188, 200, 222), min(1.0, y / 132))


def icon(colour):
    def pixel(x, y):
        d = (x - 7.5) ** 2 + (y - 7.5) ** 2
        if d <= 36:
            return colour
        if d <= 49:
            return (40, 40, 40)
        return (255, 255, 255)

    return bmp(16, 16, pixel)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    pictures = {
        "BUTTON_OPTIONSU": button(102, 27, (92, 120, 160), (52, 72, 104), (180, 196, 220)),
        "BUTTON_OPTIONSD": button(102, 27, (40, 56, 84), (70, 96, 136), (180, 196, 220)),
        "BUTTON_OPTIONSF": button(102, 27, (110, 140, 184), (60, 84, 120), (240, 240, 255)),
        "BUTTON_STARTU": button(111, 58, (96, 186, 80), (40, 120, 36), (200, 240, 190)),
        "BUTTON_STARTD": button(111, 58, (32, 100, 30), (80, 160, 70), (200, 240, 190)),
        "BUTTON_STARTF": button(111, 58, (120, 210, 100), (48, 136, 44), (255, 255, 255)),
        "BUTTON_STARTX": button(111, 58, (150, 150, 150), (110, 110, 110), (190, 190, 190)),
        "149": bmp(630, 132, background),
        "146": icon((210, 40, 40)),
        "147": icon((40, 170, 60)),
        "148": icon((200, 200, 200)),
    }
    for name, data in pictures.items():
        with open(os.path.join(out, name + ".bmp"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
