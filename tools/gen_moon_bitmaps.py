#!/usr/bin/env python3
"""Draws the nine Moon bitmaps and the MOON icon of moonpicture/.

Run from anywhere: python3 tools/gen_moon_bitmaps.py
Writes moonpicture/bitmaps/*.bmp and moonpicture/bitmaps/MOON.ico.

The Moon is drawn full, north up, east (Mare Crisium) on the right, as seen
from the northern hemisphere.  Each mare is a set of spherical caps at its
published selenographic position and size, projected orthographically:
x = R cos(lat) sin(lon), y = -R sin(lat).  Standard library only.
"""

import math
import os
import struct

OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..',
                       'moonpicture', 'bitmaps')

MOON_RADIUS_KM = 1737.4

# (latitude N+, longitude E+, diameter km, depth 0..1): approximate centres
# and extents of the near-side maria (IAU nomenclature).  Irregular maria are
# built from several caps so that their outline resembles the real one.
MARIA = [
    # Oceanus Procellarum, the large irregular western mare
    (27.0, -57.0, 620, 1.0),
    (15.0, -58.0, 700, 1.0),
    (2.0, -55.0, 560, 1.0),
    (-8.0, -46.0, 360, 1.0),
    (37.0, -50.0, 420, 1.0),
    (20.0, -44.0, 420, 1.0),
    (8.0, -42.0, 360, 0.9),
    (43.0, -60.0, 300, 1.0),
    # Mare Imbrium
    (34.0, -17.0, 1000, 1.0),
    (38.0, -28.0, 520, 1.0),
    (27.0, -6.0, 380, 1.0),
    # Sinus Iridum
    (44.1, -31.5, 236, 1.0),
    # Mare Frigoris, a long band in the north
    (57.0, -40.0, 260, 0.9),
    (56.0, -20.0, 300, 0.9),
    (57.0, 0.0, 300, 0.9),
    (58.0, 18.0, 300, 0.9),
    (57.0, 35.0, 240, 0.8),
    # Sinus Roris
    (52.0, -56.0, 240, 1.0),
    # Plato, a dark-floored crater north of Imbrium
    (51.6, -9.4, 101, 1.0),
    # Mare Serenitatis
    (28.0, 17.5, 650, 1.0),
    # Lacus Somniorum and Lacus Mortis (paler)
    (38.0, 29.2, 330, 0.7),
    (45.0, 27.2, 151, 0.7),
    # Mare Tranquillitatis
    (8.5, 31.4, 640, 1.0),
    (4.0, 23.0, 360, 1.0),
    (14.0, 38.0, 300, 1.0),
    # Mare Crisium
    (17.0, 59.1, 500, 1.0),
    # Mare Fecunditatis
    (-7.8, 51.3, 560, 1.0),
    (-1.0, 50.0, 330, 1.0),
    (-15.0, 52.0, 300, 0.9),
    # Mare Nectaris
    (-15.2, 35.5, 333, 1.0),
    # Mare Vaporum, Sinus Medii, Sinus Aestuum
    (13.3, 3.6, 245, 1.0),
    (2.4, 1.7, 300, 0.75),
    (10.9, -8.8, 290, 0.9),
    # Mare Insularum, Mare Cognitum
    (7.5, -30.9, 513, 0.9),
    (-10.0, -23.1, 376, 0.9),
    # Mare Nubium
    (-21.3, -16.6, 650, 1.0),
    # Mare Humorum
    (-24.4, -38.6, 389, 1.0),
    # Grimaldi
    (-5.2, -68.6, 173, 1.0),
    # Eastern limb maria: Undarum, Spumans, Marginis, Smythii, Anguis
    (6.8, 68.4, 243, 0.8),
    (1.1, 65.1, 139, 0.8),
    (13.3, 86.1, 420, 0.8),
    (1.3, 87.5, 373, 0.8),
    (22.6, 67.7, 150, 0.7),
    # Palus Putredinis
    (26.5, 0.4, 161, 0.8),
]

# (latitude, longitude, diameter km of the bright spot, strength): young
# rayed craters that stand out at full Moon.
BRIGHT_CRATERS = [
    (-43.3, -11.2, 260, 1.0),   # Tycho with its bright halo
    (9.6, -20.1, 200, 0.8),     # Copernicus
    (8.1, -38.0, 120, 0.7),     # Kepler
    (23.7, -47.4, 110, 1.0),    # Aristarchus
    (16.1, 46.8, 80, 0.6),      # Proclus
]

# Base albedo of highlands and maria before limb darkening.
HIGHLAND = 1.0
MARE = 0.0


def cap_radius_deg(diameter_km):
    return math.degrees(diameter_km / 2.0 / MOON_RADIUS_KM)


def angular_distance(lat1, lon1, lat2, lon2):
    p1, p2 = math.radians(lat1), math.radians(lat2)
    dl = math.radians(lon2 - lon1)
    c = (math.sin(p1) * math.sin(p2) +
         math.cos(p1) * math.cos(p2) * math.cos(dl))
    return math.degrees(math.acos(max(-1.0, min(1.0, c))))


def smooth_step(edge0, edge1, x):
    if x <= edge0:
        return 0.0
    if x >= edge1:
        return 1.0
    t = (x - edge0) / (edge1 - edge0)
    return t * t * (3.0 - 2.0 * t)


def surface_brightness(u, v):
    """Brightness 0..1 at the disc point (u, v), both in -1..1, v downward."""
    r2 = u * u + v * v
    if r2 > 1.0:
        return None
    lat = math.degrees(math.asin(max(-1.0, min(1.0, -v))))
    cl = math.cos(math.radians(lat))
    s = u / cl if cl > 1e-9 else 0.0
    lon = math.degrees(math.asin(max(-1.0, min(1.0, s))))

    mare = 0.0
    for mlat, mlon, diam, depth in MARIA:
        rad = cap_radius_deg(diam)
        d = angular_distance(lat, lon, mlat, mlon)
        # A soft shore of about a fifth of the radius.
        mare = max(mare, depth * (1.0 - smooth_step(0.8 * rad, 1.1 * rad, d)))
    b = HIGHLAND + (MARE - HIGHLAND) * mare

    for clat, clon, diam, strength in BRIGHT_CRATERS:
        rad = cap_radius_deg(diam)
        d = angular_distance(lat, lon, clat, clon)
        b = max(b, strength * (1.0 - smooth_step(0.5 * rad, 1.2 * rad, d)) + 0.2)

    # A full Moon shows little limb darkening; a touch keeps the disc round.
    mu = math.sqrt(1.0 - r2)
    return b * (0.8 + 0.2 * mu)


class Disc:
    """The shared disc of one picture size: an ellipse fitting a pixel box."""

    def __init__(self, size, left, right, top, bottom):
        self.size = size
        self.left, self.right, self.top, self.bottom = left, right, top, bottom
        self.cx = (left + right) / 2.0
        self.cy = (top + bottom) / 2.0
        # Half-axes reaching half a pixel beyond the extreme pixel centres,
        # less a little so that the corners of the box stay outside.
        self.ax = (right - left) / 2.0 + 0.5
        self.ay = (bottom - top) / 2.0 + 0.5
        self.inside = [[self._contains(x, y) for x in range(size)]
                       for y in range(size)]
        self._check_box()

    def _contains(self, x, y):
        dx = (x - self.cx) / self.ax
        dy = (y - self.cy) / self.ay
        return dx * dx + dy * dy <= 1.0

    def _check_box(self):
        cols = [x for y in range(self.size) for x in range(self.size)
                if self.inside[y][x]]
        rows = [y for y in range(self.size) for x in range(self.size)
                if self.inside[y][x]]
        box = (min(cols), max(cols), min(rows), max(rows))
        want = (self.left, self.right, self.top, self.bottom)
        if box != want:
            raise SystemExit('disc %d: box %s, wanted %s' % (self.size, box, want))

    def uv(self, x, y):
        return (x - self.cx) / self.ax, (y - self.cy) / self.ay


def render_classes(disc, thresholds, samples=4):
    """Per pixel: None outside the disc, else 0 (mare), 1 (mid), 2 (bright)."""
    out = []
    for y in range(disc.size):
        row = []
        for x in range(disc.size):
            if not disc.inside[y][x]:
                row.append(None)
                continue
            total, n = 0.0, 0
            for j in range(samples):
                for i in range(samples):
                    u, v = disc.uv(x - 0.5 + (i + 0.5) / samples,
                                   y - 0.5 + (j + 0.5) / samples)
                    b = surface_brightness(u, v)
                    if b is not None:
                        total += b
                        n += 1
            if n == 0:
                u, v = disc.uv(x, y)
                s = math.hypot(u, v)
                b = surface_brightness(u / s * 0.999, v / s * 0.999)
            else:
                b = total / n
            if b < thresholds[0]:
                row.append(0)
            elif b < thresholds[1]:
                row.append(1)
            else:
                row.append(2)
        out.append(row)
    return out


# The 16-colour standard palette, RGB.
STANDARD16 = [
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080,
    0x808080, 0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF,
    0x00FFFF, 0xFFFFFF,
]
CLASSIC_INDEX = (7, 8, 15)          # grey, silver, white
COLOR_INDEX = (11, 12, 13)          # the three bluish greys
BLUISH = (0x8C9CAD, 0xBDCEDE, 0xDEEFFF)


def color256():
    """256 entries: the bluish greys at 11..13, the standard colours around
    them, then a 6x6x6 colour cube and a grey ramp."""
    pal = STANDARD16[:11] + list(BLUISH) + STANDARD16[11:]
    for r in range(6):
        for g in range(6):
            for b in range(6):
                pal.append((r * 51) << 16 | (g * 51) << 8 | (b * 51))
    while len(pal) < 256:
        level = 8 + (len(pal) - 235) * 12
        pal.append(level << 16 | level << 8 | level)
    assert len(pal) == 256
    return pal


def palette_bytes(pal):
    return b''.join(struct.pack('<BBBB', c & 0xFF, (c >> 8) & 0xFF,
                                (c >> 16) & 0xFF, 0) for c in pal)


def pack_rows(pixels, bpp):
    """Bottom-up rows of palette indices, each padded to 4 bytes."""
    height = len(pixels)
    width = len(pixels[0])
    stride = ((width * bpp + 31) // 32) * 4
    data = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray(stride)
        for x, idx in enumerate(pixels[y]):
            bit = x * bpp
            shift = 8 - bpp - (bit % 8)
            row[bit // 8] |= idx << shift
        data += row
    return bytes(data), stride


def info_header(width, height, bpp, image_size, colors):
    return struct.pack('<IiiHHIIiiII', 40, width, height, 1, bpp, 0,
                       image_size, 2835, 2835, colors, 0)


def bmp_bytes(pixels, bpp, pal):
    size = len(pixels)
    bits, _ = pack_rows(pixels, bpp)
    pal_data = palette_bytes(pal)
    offset = 14 + 40 + len(pal_data)
    head = struct.pack('<2sIHHI', b'BM', offset + len(bits), 0, 0, offset)
    return head + info_header(size, size, bpp, len(bits), len(pal)) + pal_data + bits


def ico_bytes(pixels, mask):
    """One 32x32 4-bit icon: the colour bits followed by the AND mask."""
    size = len(pixels)
    xor_bits, _ = pack_rows(pixels, 4)
    and_bits, _ = pack_rows(mask, 1)
    pal_data = palette_bytes(STANDARD16)
    image = (info_header(size, 2 * size, 4, len(xor_bits) + len(and_bits), 16)
             + pal_data + xor_bits + and_bits)
    head = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(image), 6 + 16)
    return head + entry + image


# Pixel boxes of the discs (left, right, top, bottom) and the brightness
# thresholds between mare, mid and bright for each size.  The small pictures
# use a lower mare threshold so that only the largest maria survive.
SIZES = {
    64: ((5, 58, 2, 54), (0.45, 0.80), ('MOON_LARGE', 'MOON_COLOR_LARGE', 'MOON_BW_LARGE')),
    32: ((2, 29, 1, 27), (0.45, 0.80), ('MOON_SMALL', 'MOON_COLOR_SMALL', 'MOON_BW_SMALL')),
    16: ((1, 14, 1, 14), (0.40, 0.80), ('MOON_TINY', 'MOON_COLOR_TINY', 'MOON_BW_TINY')),
}


def write(name, data):
    with open(os.path.join(OUT_DIR, name), 'wb') as f:
        f.write(data)


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    pal256 = color256()
    for size, (box, thresholds, names) in SIZES.items():
        disc = Disc(size, *box)
        classes = render_classes(disc, thresholds)
        classic = [[0 if c is None else CLASSIC_INDEX[c] for c in row] for row in classes]
        color = [[0 if c is None else COLOR_INDEX[c] for c in row] for row in classes]
        mono = [[1 if c is None else 0 for c in row] for row in classes]
        write(names[0] + '.bmp', bmp_bytes(classic, 4, STANDARD16))
        write(names[1] + '.bmp', bmp_bytes(color, 8, pal256))
        write(names[2] + '.bmp', bmp_bytes(mono, 1, [0x000000, 0xFFFFFF]))

    # The icon gets a centred disc of its own.
    disc = Disc(32, 1, 30, 1, 30)
    classes = render_classes(disc, SIZES[32][1])
    pixels = [[0 if c is None else CLASSIC_INDEX[c] for c in row] for row in classes]
    mask = [[1 if c is None else 0 for c in row] for row in classes]
    write('MOON.ico', ico_bytes(pixels, mask))


if __name__ == '__main__':
    main()
