#!/usr/bin/env python3
"""Draws the nine Moon bitmaps and the MOON icon of moonpicture/.

Run from anywhere: python3 tools/gen_moon_bitmaps.py
Writes moonpicture/bitmaps/*.bmp and moonpicture/bitmaps/MOON.ico, and the
same nine pictures at two and four times the pixels (NAME@2x.bmp,
NAME@4x.bmp) for screens of a higher device pixel ratio and enlarged
pictures: their disc is the 1x disc's ellipse on the finer grid, and their
surface is shaded in 255 levels instead of three classes.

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

# (latitude N+, longitude E+, diameter km, albedo): approximate centres and
# extents of the near-side maria (IAU nomenclature), albedo 0 for the darkest
# mare floor and 1 for highland.  Irregular maria are built from several
# caps so that their outline resembles the real one.
MARIA = [
    # Oceanus Procellarum, the large irregular western mare, open to Imbrium
    # in the north-east and to Nubium through Mare Cognitum in the south-east;
    # darkest in the west, paler among the rays of Copernicus and Kepler
    (44.0, -55.0, 420, 0.25),
    (33.0, -54.0, 650, 0.18),
    (20.0, -58.0, 780, 0.15),
    (25.0, -68.0, 400, 0.15),
    (6.0, -58.0, 680, 0.16),
    (-4.0, -50.0, 500, 0.20),
    (12.0, -43.0, 400, 0.30),
    (26.0, -42.0, 400, 0.22),
    (-6.0, -37.0, 300, 0.32),
    # Sinus Roris
    (52.0, -50.0, 280, 0.38),
    # Mare Imbrium; its published diameter includes the bays on its rim
    (33.0, -16.0, 900, 0.12),
    (38.0, -31.0, 420, 0.15),
    # Sinus Iridum
    (44.1, -31.5, 236, 0.20),
    # Mare Frigoris, a long pale band in the north
    (56.0, -40.0, 280, 0.42),
    (56.5, -28.0, 280, 0.42),
    (57.0, -16.0, 280, 0.42),
    (57.0, -4.0, 280, 0.42),
    (57.0, 8.0, 280, 0.42),
    (57.5, 20.0, 280, 0.44),
    (57.0, 32.0, 240, 0.46),
    # Plato, a dark-floored crater north of Imbrium
    (51.6, -9.4, 101, 0.05),
    # Mare Serenitatis
    (28.0, 17.5, 640, 0.14),
    # Lacus Somniorum and Lacus Mortis, paler
    (36.0, 30.0, 330, 0.45),
    (45.0, 27.2, 151, 0.45),
    # Mare Tranquillitatis, joined to Serenitatis in the north-west
    (9.0, 31.4, 660, 0.05),
    (4.0, 22.0, 380, 0.06),
    (15.0, 37.0, 300, 0.08),
    (17.0, 26.0, 200, 0.10),
    # Mare Crisium
    (17.0, 59.1, 500, 0.06),
    # Mare Fecunditatis, joined to Tranquillitatis in the north
    (-7.0, 51.3, 600, 0.18),
    (0.0, 47.0, 280, 0.18),
    (-15.0, 53.0, 320, 0.20),
    # Mare Nectaris, joined to Tranquillitatis in the north
    (-15.2, 35.5, 320, 0.16),
    (-8.0, 33.0, 180, 0.20),
    # Mare Vaporum, Sinus Medii, Sinus Aestuum
    (13.3, 3.6, 245, 0.22),
    (2.4, 1.7, 280, 0.45),
    (10.9, -8.8, 270, 0.22),
    # Mare Insularum, Mare Cognitum
    (7.5, -30.9, 480, 0.36),
    (-10.0, -23.1, 360, 0.36),
    # Mare Nubium
    (-21.3, -16.6, 660, 0.22),
    # Mare Humorum
    (-24.4, -38.6, 389, 0.12),
    # Grimaldi, a small very dark floor near the west limb
    (-5.2, -68.6, 173, 0.02),
    # Eastern limb maria: Undarum, Spumans, Marginis, Smythii, Anguis
    (6.8, 68.4, 243, 0.40),
    (1.1, 65.1, 139, 0.40),
    (13.3, 86.1, 420, 0.40),
    (1.3, 87.5, 373, 0.40),
    (22.6, 67.7, 150, 0.45),
    # Palus Putredinis
    (26.5, 0.4, 161, 0.40),
]

# (latitude, longitude, diameter km of the bright crater with its ejecta,
# brightness): young rayed craters that stand out at full Moon.
TYCHO = (-43.3, -11.2)
BRIGHT_CRATERS = [
    TYCHO + (220, 1.6),
    (9.6, -20.1, 260, 1.4),      # Copernicus
    (8.1, -38.0, 160, 1.4),      # Kepler
    (23.7, -47.4, 170, 1.7),     # Aristarchus, the brightest
    (16.1, 46.8, 120, 1.3),      # Proclus
]

# Tycho's longest rays: (azimuth from north through east in degrees, length
# in degrees of arc).
TYCHO_RAYS = [(15.0, 55.0), (-20.0, 35.0), (60.0, 30.0), (-60.0, 25.0),
              (170.0, 20.0), (120.0, 22.0)]


def cap_radius_deg(diameter_km):
    return math.degrees(diameter_km / 2.0 / MOON_RADIUS_KM)


def unit(lat, lon):
    p, l = math.radians(lat), math.radians(lon)
    return (math.cos(p) * math.sin(l), math.sin(p), math.cos(p) * math.cos(l))


def angle_between(a, b):
    c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2]
    return math.degrees(math.acos(max(-1.0, min(1.0, c))))


def smooth_step(edge0, edge1, x):
    if x <= edge0:
        return 0.0
    if x >= edge1:
        return 1.0
    t = (x - edge0) / (edge1 - edge0)
    return t * t * (3.0 - 2.0 * t)


def hash_noise(ix, iy, iz):
    h = (ix * 374761393 + iy * 668265263 + iz * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0


def value_noise(p, scale):
    """Smooth deterministic noise in 0..1 at the point p of the sphere."""
    x, y, z = (c * scale for c in p)
    ix, iy, iz = math.floor(x), math.floor(y), math.floor(z)
    fx, fy, fz = x - ix, y - iy, z - iz
    fx, fy, fz = (t * t * (3 - 2 * t) for t in (fx, fy, fz))
    total = 0.0
    for dz in (0, 1):
        for dy in (0, 1):
            for dx in (0, 1):
                w = ((fx if dx else 1 - fx) * (fy if dy else 1 - fy) *
                     (fz if dz else 1 - fz))
                total += w * hash_noise(ix + dx, iy + dy, iz + dz)
    return total


# How far neighbouring mare caps reach out to join, in cap radii.
SOFTNESS = 0.08

MARIA_UNITS = [(unit(lat, lon), cap_radius_deg(d), a) for lat, lon, d, a in MARIA]
CRATER_UNITS = [(unit(lat, lon), cap_radius_deg(d), b) for lat, lon, d, b in BRIGHT_CRATERS]


def ray_points():
    """Sample points along Tycho's rays, walked along great circles."""
    lat0, lon0 = (math.radians(a) for a in TYCHO)
    points = []
    for az, length in TYCHO_RAYS:
        a = math.radians(az)
        for step in range(2, int(length), 2):
            d = math.radians(step)
            lat = math.asin(math.sin(lat0) * math.cos(d) +
                            math.cos(lat0) * math.sin(d) * math.cos(a))
            lon = lon0 + math.atan2(math.sin(a) * math.sin(d) * math.cos(lat0),
                                    math.cos(d) - math.sin(lat0) * math.sin(lat))
            points.append((unit(math.degrees(lat), math.degrees(lon)),
                           1.0 - step / length))
    return points


RAY_POINTS = ray_points()


def surface_brightness(u, v, params):
    """Brightness at the disc point (u, v), both in -1..1, v downward."""
    r2 = u * u + v * v
    if r2 > 1.0:
        return None
    p = (u, -v, math.sqrt(1.0 - r2))

    # Ragged shores: the distance to a mare centre is scaled by slow noise.
    wobble = 1.0 + params['shore'] * (value_noise(p, 9.0) - 0.5)
    # The caps merge like metaballs: a soft minimum of the distances, each in
    # units of its cap's radius, so that neighbouring caps of one mare join
    # without a pale seam or a doubly dark overlap.
    weights, weighted_albedo = 0.0, 0.0
    for centre, rad, mare_albedo in MARIA_UNITS:
        t = angle_between(p, centre) * wobble / rad
        if t < 2.0:
            w = math.exp(-t / SOFTNESS)
            weights += w
            weighted_albedo += w * mare_albedo
    if weights > 0.0:
        t = -SOFTNESS * math.log(weights)
        cover = 1.0 - smooth_step(0.85, 1.1, t)
        albedo = 1.0 - cover * (1.0 - weighted_albedo / weights)
    else:
        albedo = 1.0
    highland = 1.0 + params['mottle'] * (value_noise(p, 14.0) - 0.5)
    b = params['mare'] + (highland - params['mare']) * albedo

    # Tycho's darker collar sets its bright floor apart from the highlands.
    centre, rad, _ = CRATER_UNITS[0]
    d = angle_between(p, centre)
    b -= params['collar'] * (smooth_step(0.8 * rad, 1.2 * rad, d) -
                             smooth_step(1.8 * rad, 2.4 * rad, d))
    for centre, rad, bright in CRATER_UNITS:
        d = angle_between(p, centre)
        b = max(b, bright * (1.0 - smooth_step(0.4 * rad, 1.0 * rad, d)))
    for centre, weight in RAY_POINTS:
        d = angle_between(p, centre)
        if d < 3.0:
            b += params['rays'] * weight * (1.0 - d / 3.0)

    mu = p[2]
    return b * (1.0 - params['limb'] * (1.0 - mu) ** 2)


class Disc:
    """The shared disc of one picture size: an ellipse fitting a pixel box."""

    def __init__(self, size, left, right, top, bottom):
        self.size = size
        self.left, self.right, self.top, self.bottom = left, right, top, bottom
        self.cx = (left + right) / 2.0
        self.cy = (top + bottom) / 2.0
        # Half-axes reach the outer edges of the extreme pixels; pixels count
        # by their centres, and _check_box guards the exact extent.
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


def render_classes(disc, params, samples=5):
    """Per pixel: None outside the disc, else 0 (mare), 1 (mid), 2 (bright).

    Each pixel averages samples x samples points, so that at 16 pixels only
    maria covering most of a pixel come out dark."""
    dark, bright = params['thresholds']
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
                    f = params['footprint']
                    u, v = disc.uv(x + f * ((i + 0.5) / samples - 0.5),
                                   y + f * ((j + 0.5) / samples - 0.5))
                    b = surface_brightness(u, v, params)
                    if b is not None:
                        total += b
                        n += 1
            if n == 0:
                # A rim pixel whose samples all miss the ellipse: use the limb.
                u, v = disc.uv(x, y)
                s = math.hypot(u, v)
                b = surface_brightness(u / s * 0.999, v / s * 0.999, params)
            else:
                b = total / n
            row.append(0 if b < dark else 1 if b < bright else 2)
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


BASE_PARAMS = {
    'mare': 0.35,         # brightness of the darkest mare floor
    'mottle': 0.15,       # highland brightness variation
    'shore': 0.35,        # raggedness of the mare shores
    'rays': 0.12,         # brightness added along Tycho's rays
    'limb': 0.12,         # darkening towards the limb
    'collar': 0.25,       # darkening in a ring around Tycho
    'footprint': 1.0,     # width in pixels over which a pixel averages
    'thresholds': (0.55, 0.94),
}

# Pixel boxes of the discs (left, right, top, bottom), parameters changed
# from BASE_PARAMS, and resource names (classic, colour, monochrome).  The
# smaller pictures average over a wider footprint for softer shores; at 16
# pixels only the largest, darkest maria stay dark and the highlands are
# drawn plain, without mottling.
SIZES = {
    64: ((5, 58, 2, 54), {'footprint': 1.6},
         ('MOON_LARGE', 'MOON_COLOR_LARGE', 'MOON_BW_LARGE')),
    32: ((2, 29, 1, 27), {'footprint': 1.2, 'limb': 0.06, 'mottle': 0.08},
         ('MOON_SMALL', 'MOON_COLOR_SMALL', 'MOON_BW_SMALL')),
    16: ((1, 14, 1, 14), {'mottle': 0.0, 'limb': 0.05, 'thresholds': (0.65, 0.85)},
         ('MOON_TINY', 'MOON_COLOR_TINY', 'MOON_BW_TINY')),
}


def params_for(size):
    params = dict(BASE_PARAMS)
    params.update(SIZES[size][1])
    return params


# The finer pictures: brightness is mapped to a grey level through these
# knots (brightness, level), chosen so that the three 1x classes (grey,
# silver, white) fall near their 1x colours; level 0 stays the surround.
LEVEL_KNOTS = ((0.25, 0x70), (0.55, 0x98), (0.94, 0xD8), (1.25, 0xFF))


def level_of(b):
    if b <= LEVEL_KNOTS[0][0]:
        return LEVEL_KNOTS[0][1]
    for (b0, l0), (b1, l1) in zip(LEVEL_KNOTS, LEVEL_KNOTS[1:]):
        if b <= b1:
            return int(round(l0 + (l1 - l0) * (b - b0) / (b1 - b0)))
    return LEVEL_KNOTS[-1][1]


def grey_ramp():
    """Index 0 black (the surround), then 255 greys from level 1 to 255."""
    return [0] + [i << 16 | i << 8 | i for i in range(1, 256)]


# The bluish greys of the colour style as a ramp along the grey level: the
# three 1x colours at the levels of the classes they stand for.
BLUISH_KNOTS = ((0x70, (0x74, 0x83, 0x92)), (0x80, (0x8C, 0x9C, 0xAD)),
                (0xC0, (0xBD, 0xCE, 0xDE)), (0xFF, (0xDE, 0xEF, 0xFF)))


def bluish_ramp():
    pal = [0]
    for level in range(1, 256):
        lv = max(level, BLUISH_KNOTS[0][0])
        for (l0, c0), (l1, c1) in zip(BLUISH_KNOTS, BLUISH_KNOTS[1:]):
            if lv <= l1:
                t = (lv - l0) / (l1 - l0)
                r, g, b = (int(round(a + (z - a) * t)) for a, z in zip(c0, c1))
                break
        pal.append(r << 16 | g << 8 | b)
    return pal


def render_levels(disc, params, samples):
    """Per pixel: None outside the disc, else a grey level 1..255, the mean
    brightness of samples x samples points over the pixel."""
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
                    u, v = disc.uv(x + (i + 0.5) / samples - 0.5,
                                   y + (j + 0.5) / samples - 0.5)
                    b = surface_brightness(u, v, params)
                    if b is not None:
                        total += b
                        n += 1
            if n == 0:
                u, v = disc.uv(x, y)
                s = math.hypot(u, v)
                b = surface_brightness(u / s * 0.999, v / s * 0.999, params)
            else:
                b = total / n
            row.append(max(1, level_of(b)))
        out.append(row)
    return out


# Samples per side of a pixel of the finer pictures, by factor.
FINE_SAMPLES = {2: 3, 4: 2}


def write_fine(size, box, names, factor):
    left, right, top, bottom = box
    disc = Disc(size * factor, left * factor, (right + 1) * factor - 1,
                top * factor, (bottom + 1) * factor - 1)
    params = params_for(size)
    levels = render_levels(disc, params, FINE_SAMPLES[factor])
    pixels = [[0 if c is None else c for c in row] for row in levels]
    mono = [[1 if c is None else 0 for c in row] for row in levels]
    suffix = '@%dx.bmp' % factor
    write(names[0] + suffix, bmp_bytes(pixels, 8, grey_ramp()))
    write(names[1] + suffix, bmp_bytes(pixels, 8, bluish_ramp()))
    write(names[2] + suffix, bmp_bytes(mono, 1, [0x000000, 0xFFFFFF]))


def write(name, data):
    with open(os.path.join(OUT_DIR, name), 'wb') as f:
        f.write(data)


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    pal256 = color256()
    for size, (box, _, names) in SIZES.items():
        disc = Disc(size, *box)
        classes = render_classes(disc, params_for(size))
        classic = [[0 if c is None else CLASSIC_INDEX[c] for c in row] for row in classes]
        color = [[0 if c is None else COLOR_INDEX[c] for c in row] for row in classes]
        mono = [[1 if c is None else 0 for c in row] for row in classes]
        write(names[0] + '.bmp', bmp_bytes(classic, 4, STANDARD16))
        write(names[1] + '.bmp', bmp_bytes(color, 8, pal256))
        write(names[2] + '.bmp', bmp_bytes(mono, 1, [0x000000, 0xFFFFFF]))
        for factor in (2, 4):
            write_fine(size, box, names, factor)

    # The icon gets a centred disc of its own.
    disc = Disc(32, 1, 30, 1, 30)
    classes = render_classes(disc, params_for(32))
    pixels = [[0 if c is None else CLASSIC_INDEX[c] for c in row] for row in classes]
    mask = [[1 if c is None else 0 for c in row] for row in classes]
    write('MOON.ico', ico_bytes(pixels, mask))


if __name__ == '__main__':
    main()
