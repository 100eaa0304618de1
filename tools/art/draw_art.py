#!/usr/bin/env python3
"""Draws the Windows module's icon (resource 100) and side bitmap (resource 101).

The art is plain geometry (a parcel with a "Z" band and a downward arrow over a
gradient), rasterised here with 4x4 supersampling, so the repository holds no
binary images and the build needs nothing beyond python3.

usage: draw_art.py OUT_DIR   (writes zubsfx.ico and zubsfx.bmp)
"""
import os
import struct
import sys

SS = 4  # supersampling per axis


def inside(poly, x, y):
    """Even-odd point-in-polygon test."""
    hit = False
    n = len(poly)
    for i in range(n):
        x1, y1 = poly[i]
        x2, y2 = poly[(i + 1) % n]
        if (y1 > y) != (y2 > y):
            if x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                hit = not hit
    return hit


class Canvas:
    """RGBA canvas in floating point; shapes are given in unit coordinates (0..1)."""

    def __init__(self, w, h, background=None):
        self.w, self.h = w, h
        self.px = [[list(background(x / w, y / h)) if background else [0.0, 0.0, 0.0, 0.0]
                    for x in range(w)] for y in range(h)]

    def fill(self, poly, color):
        pts = [(x * self.w, y * self.h) for x, y in poly]
        x0 = max(0, int(min(p[0] for p in pts)))
        x1 = min(self.w, int(max(p[0] for p in pts)) + 1)
        y0 = max(0, int(min(p[1] for p in pts)))
        y1 = min(self.h, int(max(p[1] for p in pts)) + 1)
        for y in range(y0, y1):
            for x in range(x0, x1):
                cover = sum(inside(pts, x + (i + 0.5) / SS, y + (j + 0.5) / SS)
                            for i in range(SS) for j in range(SS)) / (SS * SS)
                if cover == 0:
                    continue
                a = cover * color[3]
                d = self.px[y][x]
                out_a = a + d[3] * (1 - a)
                for c in range(3):
                    d[c] = (color[c] * a + d[c] * d[3] * (1 - a)) / out_a if out_a else 0
                d[3] = out_a

    def bgra_rows_bottom_up(self):
        for row in reversed(self.px):
            yield bytes(b for r, g, b_, a in row
                        for b in (round(b_), round(g), round(r), round(a * 255)))


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def draw_parcel(c, ox, oy, s):
    """A parcel seen from the front-top with a "Z" band, in a square of size s at (ox, oy)."""
    def P(pts):
        return [(ox + x * s, oy + y * s) for x, y in pts]
    c.fill(P([(0.50, 0.08), (0.94, 0.28), (0.50, 0.48), (0.06, 0.28)]), (244, 196, 112, 1))  # top
    c.fill(P([(0.06, 0.28), (0.50, 0.48), (0.50, 0.94), (0.06, 0.74)]), (214, 148, 62, 1))   # left
    c.fill(P([(0.50, 0.48), (0.94, 0.28), (0.94, 0.74), (0.50, 0.94)]), (176, 112, 40, 1))   # right
    # the "Z" on the left face, following its slant
    c.fill(P([(0.14, 0.42), (0.42, 0.55), (0.42, 0.61), (0.14, 0.48)]), (40, 60, 140, 1))
    c.fill(P([(0.36, 0.58), (0.42, 0.61), (0.20, 0.73), (0.14, 0.70)]), (40, 60, 140, 1))
    c.fill(P([(0.14, 0.70), (0.42, 0.83), (0.42, 0.89), (0.14, 0.76)]), (40, 60, 140, 1))
    # the tape across the top
    c.fill(P([(0.27, 0.18), (0.33, 0.15), (0.77, 0.35), (0.71, 0.38)]), (250, 232, 190, 1))


def draw_icon(size):
    c = Canvas(size, size)
    c.fill(rect(0.04, 0.04, 0.96, 0.96), (32, 84, 170, 1))
    c.fill(rect(0.04, 0.04, 0.96, 0.10), (70, 130, 210, 1))
    draw_parcel(c, 0.08, 0.06, 0.84)
    return c


def write_ico(path, sizes):
    images = []
    for s in sizes:
        c = draw_icon(s)
        xor = b"".join(c.bgra_rows_bottom_up())
        mask_stride = ((s + 31) // 32) * 4
        and_mask = bytes(mask_stride * s)  # the alpha channel decides; the mask shows all
        header = struct.pack("<IiiHHIIiiII", 40, s, s * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
        images.append((s, header + xor + and_mask))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in images:
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(d for _, d in images)
    with open(path, "wb") as f:
        f.write(out)


def write_bmp(path, w, h):
    def gradient(u, v):  # deep blue at the top to teal at the foot
        return (20 + 10 * v, 50 + 90 * v, 120 + 40 * v, 1)
    c = Canvas(w, h, gradient)
    aspect = w / h
    # diagonal light bands
    for k in range(6):
        y = 0.30 + 0.12 * k
        c.fill([(0, y), (1, y - 0.10), (1, y - 0.085), (0, y + 0.015)], (255, 255, 255, 0.07))
    # the parcel, square on screen, and an arrow down into it
    s = 0.78
    ox = (1 - s) / 2
    oy = 0.52
    draw_parcel_scaled(c, ox, oy, s, aspect)
    ax = 0.5
    c.fill([(ax - 0.08, 0.30), (ax + 0.08, 0.30), (ax + 0.08, 0.40), (ax + 0.20, 0.40),
            (ax, 0.50), (ax - 0.20, 0.40), (ax - 0.08, 0.40)], (250, 250, 250, 0.92))
    pixels = [(round(r), round(g), round(b)) for row in reversed(c.px) for r, g, b, a in row]
    palette, indices = quantize(pixels, 256)
    rle = rle8([indices[y * w:(y + 1) * w] for y in range(h)])
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 54 + len(colours)
    header = struct.pack("<2sIHHI", b"BM", offset + len(rle), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 1, len(rle), 2835, 2835, len(palette), len(palette))
    with open(path, "wb") as f:
        f.write(header + info + colours + rle)


def quantize(pixels, count):
    """A palette of at most count colours for pixels (median cut over the
    distinct colours, weighted by how often each occurs) and each pixel's index
    into it, the nearest colour."""
    weights = {}
    for p in pixels:
        weights[p] = weights.get(p, 0) + 1
    boxes = [list(weights)]
    while len(boxes) < count:
        # Split the box with the widest channel range, weighted by its pixels.
        def spread(box):
            return max(max(c[i] for c in box) - min(c[i] for c in box) for i in range(3)) * \
                sum(weights[c] for c in box) ** 0.5
        box = max((b for b in boxes if len(b) > 1), key=spread, default=None)
        if box is None:
            break
        channel = max(range(3), key=lambda i: max(c[i] for c in box) - min(c[i] for c in box))
        box.sort(key=lambda c: c[channel])
        half, seen, cut = sum(weights[c] for c in box) / 2, 0, 1
        for k, c in enumerate(box[:-1]):
            seen += weights[c]
            cut = k + 1
            if seen >= half:
                break
        boxes.remove(box)
        boxes += [box[:cut], box[cut:]]
    palette = [tuple(round(sum(c[i] * weights[c] for c in box) / sum(weights[c] for c in box))
                     for i in range(3)) for box in boxes]
    nearest = {c: min(range(len(palette)), key=lambda k: sum((c[i] - palette[k][i]) ** 2 for i in range(3)))
               for c in weights}
    return palette, [nearest[p] for p in pixels]


def rle8(rows):
    """Rows of palette indices, bottom row first, run-length coded as a BI_RLE8 bitmap."""
    out = bytearray()
    for row in rows:
        x, literal = 0, []

        def flush():
            if len(literal) >= 3:
                out.extend((0, len(literal)))
                out.extend(literal)
                if len(literal) % 2:
                    out.append(0)  # absolute runs end on a word boundary
            else:
                for v in literal:
                    out.extend((1, v))
            literal.clear()
        while x < len(row):
            run = 1
            while x + run < len(row) and row[x + run] == row[x] and run < 255:
                run += 1
            if run >= 3 or (run == 2 and not literal):
                flush()
                out.extend((run, row[x]))
            else:
                literal.extend(row[x:x + run])
                if len(literal) >= 250:
                    flush()
            x += run
        flush()
        out.extend((0, 0))  # end of line
    out[-2:] = bytes((0, 1))  # end of bitmap
    return bytes(out)


def draw_parcel_scaled(c, ox, oy, s, aspect):
    """draw_parcel with the vertical unit squeezed so the parcel stays square on a tall canvas."""
    class Squeezed:
        def fill(self, poly, color):
            c.fill([(x, oy + (y - oy) * aspect) for x, y in poly], color)
    draw_parcel(Squeezed(), ox, oy, s)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_ico(os.path.join(out, "zubsfx.ico"), (16, 32, 48))
    # The bitmap control is 61 by 186 dialog units; at the modules' font that is
    # 92 by 279 pixels under Wine (302 on Windows, where the picture then sits
    # centred on a little more height). A larger picture would grow the control
    # over the separator line.
    write_bmp(os.path.join(out, "zubsfx.bmp"), 92, 279)


if __name__ == "__main__":
    main()
