#!/usr/bin/env python3
"""Makes the application's starting icon from the Moon picture's own bitmap.

Run from anywhere: python3 tools/gen_mainicon.py [--check]
Reads moonpicture/bitmaps/MOON_SMALL.bmp (the 32-pixel classic full Moon) and
writes
  resources/kelvaron.ico     MAINICON of the Windows executable: one 32x32
                             image with 256 colours (8 bits per pixel with a
                             palette) and its AND mask
  resources/kelvaron-32.png  the same image as a 32x32 RGBA PNG
With --check nothing is written: the exit status says whether the committed
files are what the script makes.

The bitmap's surround is black (palette index 0), which the disc never uses;
it becomes the transparent part of the icon.  The output depends only on the
bitmap: no time stamps, no dictionaries, so a second run gives the same bytes.
Standard library only.
"""

import os
import struct
import sys
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
SOURCE = os.path.join(ROOT, 'moonpicture', 'bitmaps', 'MOON_SMALL.bmp')
ICO = os.path.join(ROOT, 'resources', 'kelvaron.ico')
PNG = os.path.join(ROOT, 'resources', 'kelvaron-32.png')

SIZE = 32
SURROUND_INDEX = 0


def read_bmp(path):
    """(palette as (r, g, b) tuples, rows of palette indices top down)."""
    with open(path, 'rb') as f:
        data = f.read()
    magic, _, _, _, offset = struct.unpack_from('<2sIHHI', data, 0)
    (header_size, width, height, planes, bpp, compression, _, _, _,
     colours, _) = struct.unpack_from('<IiiHHIIiiII', data, 14)
    if magic != b'BM' or header_size != 40 or planes != 1 or compression != 0:
        raise SystemExit('%s: not an uncompressed Windows bitmap' % path)
    if bpp not in (4, 8) or width != SIZE or abs(height) != SIZE:
        raise SystemExit('%s: expected %dx%d with 4 or 8 bits per pixel, got %dx%d, %d'
                         % (path, SIZE, SIZE, width, height, bpp))
    colours = colours or (1 << bpp)
    palette = []
    for i in range(colours):
        b, g, r, _ = struct.unpack_from('<BBBB', data, 14 + header_size + 4 * i)
        palette.append((r, g, b))
    stride = ((width * bpp + 31) // 32) * 4
    rows = []
    for y in range(abs(height)):
        start = offset + y * stride
        row = []
        for x in range(width):
            bit = x * bpp
            byte = data[start + bit // 8]
            row.append((byte >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1))
        rows.append(row)
    if height > 0:  # bottom-up rows
        rows.reverse()
    return palette, rows


def palette256(palette):
    """The bitmap's own colours first, so that its indices carry over, then a
    6x6x6 colour cube and a grey ramp up to 256 entries."""
    out = list(palette)
    for r in range(6):
        for g in range(6):
            for b in range(6):
                out.append((r * 51, g * 51, b * 51))
    level = 0
    while len(out) < 256:
        level += 10
        out.append((level, level, level))
    return out[:256]


def bottom_up(rows, bpp):
    """Rows of values bottom up, packed MSB first, each padded to 4 bytes."""
    stride = ((SIZE * bpp + 31) // 32) * 4
    data = bytearray()
    for row in reversed(rows):
        packed = bytearray(stride)
        for x, value in enumerate(row):
            bit = x * bpp
            packed[bit // 8] |= value << (8 - bpp - bit % 8)
        data += packed
    return bytes(data)


def ico_bytes(palette, rows, mask):
    colour_bits = bottom_up(rows, 8)
    mask_bits = bottom_up(mask, 1)
    # The icon's header gives twice the height: the colour image over the mask.
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, 2 * SIZE, 1, 8, 0,
                         len(colour_bits) + len(mask_bits), 0, 0, 256, 0)
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette)
    image = header + table + colour_bits + mask_bits
    directory = struct.pack('<HHH', 0, 1, 1)
    # Width and height 32; colour count 0 stands for 256 or more colours.
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 0, 0, 1, 8, len(image),
                        len(directory) + 16)
    return directory + entry + image


def png_chunk(kind, body):
    return (struct.pack('>I', len(body)) + kind + body +
            struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF))


def png_bytes(palette, rows, mask):
    raw = bytearray()
    for row, mask_row in zip(rows, mask):
        raw.append(0)  # filter type None
        for index, transparent in zip(row, mask_row):
            r, g, b = palette[index]
            raw += bytes((r, g, b, 0 if transparent else 255))
    header = struct.pack('>IIBBBBB', SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', header) +
            png_chunk(b'IDAT', zlib.compress(bytes(raw), 9)) +
            png_chunk(b'IEND', b''))


def outputs():
    palette, rows = read_bmp(SOURCE)
    full = palette256(palette)
    mask = [[1 if index == SURROUND_INDEX else 0 for index in row] for row in rows]
    # The surround's colour under the mask is black, as Windows expects for
    # an AND-mask icon to show what lies behind it unchanged.
    if full[SURROUND_INDEX] != (0, 0, 0):
        raise SystemExit('%s: palette index %d is not black' % (SOURCE, SURROUND_INDEX))
    return {ICO: ico_bytes(full, rows, mask), PNG: png_bytes(full, rows, mask)}


def main(argv):
    check = argv[1:] == ['--check']
    if argv[1:] and not check:
        raise SystemExit('usage: gen_mainicon.py [--check]')
    stale = []
    for path, data in outputs().items():
        if check:
            try:
                with open(path, 'rb') as f:
                    if f.read() != data:
                        stale.append(path)
            except OSError:
                stale.append(path)
        else:
            with open(path, 'wb') as f:
                f.write(data)
    for path in stale:
        print('%s differs from what tools/gen_mainicon.py makes' % os.path.normpath(path))
    return 1 if stale else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
