#!/usr/bin/env python3
"""Draws the About box logo as a 272 x 122, 16-colour BMP (resources/logo.bmp).

The name "Vemtor" in large outlined italic letters with a raised 3-D edge
(white and silver where the light falls, grey and black in the shade), and a
small lime "lite" tag on a green box below the end of the name. Background and
letter insides are fuchsia: the About box draws that colour transparently and
maps the four edge colours to the desktop's 3-D colours.

The letters are pen strokes (segments and arcs) rasterised here, so no font
is needed. Run it again after changing the drawing: python3 tools/make_logo.py
"""
import math
import os
import struct

WIDTH, HEIGHT = 272, 122

# The standard 16-colour palette in its usual order.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (128, 128, 128),
    (192, 192, 192), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, GREEN, GREY, SILVER, LIME, FUCHSIA, WHITE = 0, 2, 7, 8, 10, 13, 15

NAME_PEN = 12.0     # stroke width of the name's letters
EDGE = 2            # width of each of the two edge rings
SLANT = 0.24        # italic: x moves right by this much per pixel of height
NAME_AREA = (5, 6, 267, 94)  # left, top, right, bottom the name is fitted into
TAG_SIZE = (44, 23)


def arc(cx, cy, r, start, end, steps=24):
    """Points on a circle, angles in degrees counter-clockwise, y pointing down."""
    points = []
    for i in range(steps + 1):
        t = math.radians(start + (end - start) * i / steps)
        points.append((cx + r * math.cos(t), cy - r * math.sin(t)))
    return points


def name_strokes():
    """Centre lines of the letters V e m t o r, upright, baseline at y = 86."""
    top, xh, base = 20, 48, 86
    strokes = [
        [(8, top), (30, base), (52, top)],                                       # V
        [(62, 67), (96, 67)] + arc(79, 67, 17, 0, 320),                          # e
        [(115, base), (115, xh)],                                                # m
        arc(128, 61, 13, 180, 0) + [(141, base)],
        arc(154, 61, 13, 180, 0) + [(167, base)],
        [(184, 28), (184, 76)] + arc(194, 76, 10, 180, 300),                     # t
        [(175, xh), (199, xh)],
        arc(226, 67, 18, 0, 360, 40),                                            # o
        [(258, base), (258, xh)],                                                # r
        [(258, 66)] + arc(273, 64, 15, 170, 60, 12),
    ]
    return strokes


def fit(strokes):
    """Slants the letters and scales them into NAME_AREA; returns segments."""
    base = 86
    slanted = [[(x + (base - y) * SLANT, y) for x, y in s] for s in strokes]
    xs = [x for s in slanted for x, _ in s]
    ys = [y for s in slanted for _, y in s]
    half = NAME_PEN / 2
    left, top, right, bottom = NAME_AREA
    scale = min((right - left - 2 * half) / (max(xs) - min(xs)),
                (bottom - top - 2 * half) / (max(ys) - min(ys)))
    ox = left + half - min(xs) * scale
    oy = top + half - min(ys) * scale
    segments = []
    for s in slanted:
        pts = [(ox + x * scale, oy + y * scale) for x, y in s]
        segments += list(zip(pts, pts[1:]))
    return segments


def distance(px, py, segments):
    best = float('inf')
    for (ax, ay), (bx, by) in segments:
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
        ex, ey = ax + t * dx - px, ay + t * dy - py
        best = min(best, ex * ex + ey * ey)
    return math.sqrt(best)


def draw_name(pixels):
    segments = fit(name_strokes())
    half = NAME_PEN / 2
    inside = [[distance(x + 0.5, y + 0.5, segments) <= half for x in range(WIDTH)] for y in range(HEIGHT)]

    def depth(x, y):
        """Rings from the letter's edge inwards: 1 on the edge, 0 outside."""
        if not inside[y][x]:
            return 0
        for ring in range(1, 2 * EDGE + 1):
            for dx in range(-ring, ring + 1):
                for dy in range(-ring, ring + 1):
                    nx, ny = x + dx, y + dy
                    if abs(dx) + abs(dy) <= ring and not (0 <= nx < WIDTH and 0 <= ny < HEIGHT and inside[ny][nx]):
                        return ring
        return 2 * EDGE + 1

    for y in range(HEIGHT):
        for x in range(WIDTH):
            ring = depth(x, y)
            if ring == 0 or ring > 2 * EDGE:
                continue
            # The light comes from the upper left: an edge whose outward
            # normal points that way is lit.
            gx = distance(x + 1.5, y + 0.5, segments) - distance(x - 0.5, y + 0.5, segments)
            gy = distance(x + 0.5, y + 1.5, segments) - distance(x + 0.5, y - 0.5, segments)
            lit = gx + gy < 0
            if ring <= EDGE:
                pixels[y][x] = WHITE if lit else BLACK
            else:
                pixels[y][x] = SILVER if lit else GREY
    return segments


def draw_tag(pixels, right):
    """Lime "lite" on a green box whose right edge is under the name's end."""
    w, h = TAG_SIZE
    left, top = right - w, HEIGHT - h - 4
    for y in range(top, top + h):
        for x in range(left, left + w):
            pixels[y][x] = GREEN
    letters = [
        [(9, 4), (8, 17)],                                                    # l
        [(15, 9), (14, 17)], [(15.5, 5), (15.5, 5.2)],                        # i
        [(21, 5), (20, 17)], [(18, 9), (24, 9)],                              # t
        [(28, 13), (36, 13)] + arc(32, 13, 4, 0, 300, 12),                    # e
    ]
    segments = []
    for s in letters:
        pts = [(left + x + 1, top + y + 1) for x, y in s]
        segments += list(zip(pts, pts[1:])) if len(pts) > 1 else [(pts[0], pts[0])]
    for y in range(top, top + h):
        for x in range(left, left + w):
            if distance(x + 0.5, y + 0.5, segments) <= 1.2:
                pixels[y][x] = LIME


def write_bmp(path, pixels):
    row_bytes = (WIDTH * 4 + 31) // 32 * 4
    image = bytearray()
    for row in reversed(pixels):  # bottom-up
        packed = bytearray()
        for x in range(0, WIDTH, 2):
            high = row[x]
            low = row[x + 1] if x + 1 < WIDTH else 0
            packed.append(high << 4 | low)
        packed += bytes(row_bytes - len(packed))
        image += packed
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    offset = 14 + 40 + len(palette)
    header = struct.pack('<2sIHHI', b'BM', offset + len(image), 0, 0, offset)
    info = struct.pack('<IiiHHIIiiII', 40, WIDTH, HEIGHT, 1, 4, 0, len(image), 3780, 3780, 16, 16)
    with open(path, 'wb') as f:
        f.write(header + info + palette + image)


def main():
    pixels = [[FUCHSIA] * WIDTH for _ in range(HEIGHT)]
    segments = draw_name(pixels)
    name_right = max(max(a[0], b[0]) for a, b in segments) + NAME_PEN / 2
    draw_tag(pixels, int(round(name_right)))
    assert pixels[HEIGHT - 1][0] == FUCHSIA  # the transparent colour
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'resources', 'logo.bmp')
    write_bmp(out, pixels)


if __name__ == '__main__':
    main()
