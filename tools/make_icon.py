#!/usr/bin/env python3
"""Draws the program's 32 x 32, 16-colour icon as XPM (resources/vemtor.xpm).

The icon is a small black editor page with a lime "V" and a white "Я".
Run it again after changing the drawing: python3 tools/make_icon.py
"""
import os

PALETTE = {  # the standard 16 colours; only those used are written
    '.': '#000000', 'g': '#808080', 's': '#C0C0C0', 'L': '#00FF00',
    'G': '#008000', 'W': '#FFFFFF', 'n': '#000080',
}
V = ["X...X", "X...X", "X...X", "X...X", ".X.X.", ".X.X.", "..X.."]
YA = [".XXXX", "X...X", "X...X", ".XXXX", "..X.X", ".X..X", "X...X"]


def draw():
    px = [['n'] * 32 for _ in range(32)]
    for y in range(2, 30):
        for x in range(2, 30):
            px[y][x] = 's' if y in (2, 29) or x in (2, 29) else '.'
    for y in range(25, 29):
        for x in range(3, 29):
            px[y][x] = 'G'
    for glyph, left, colour in ((V, 5, 'L'), (YA, 17, 'W')):
        for gy, row in enumerate(glyph):
            for gx, cell in enumerate(row):
                if cell == 'X':
                    for dy in range(2):
                        for dx in range(2):
                            px[7 + gy * 2 + dy][left + gx * 2 + dx] = colour
    return px


def main():
    px = draw()
    used = sorted({c for row in px for c in row})
    lines = ['/* XPM */', 'static const char *vemtor_xpm[] = {', f'"32 32 {len(used)} 1",']
    lines += [f'"{c} c {PALETTE[c]}",' for c in used]
    lines += [f'"{"".join(row)}",' for row in px]
    lines[-1] = lines[-1].rstrip(',')
    lines.append('};')
    out = os.path.join(os.path.dirname(__file__), '..', 'resources', 'vemtor.xpm')
    with open(out, 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
