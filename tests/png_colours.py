#!/usr/bin/env python3
"""png_colours.py FILE RRGGBB...: how many pixels of the screenshot have each
colour (within a small tolerance), one count per line, counted up to 1000
(the rows after every colour has 1000 are not read). A PNG of 8-bit RGB or
RGBA, as a browser writes its screenshots."""
import struct
import sys
import zlib


def pixels(path):
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise SystemExit(path + ': not a PNG')
    at, idat, width, height, kind = 8, b'', 0, 0, 0
    while at < len(data):
        length, tag = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if tag == b'IHDR':
            width, height, depth, kind = struct.unpack('>IIBB', body[:10])
            if depth != 8 or kind not in (2, 6):
                raise SystemExit(path + ': not 8-bit RGB or RGBA')
        elif tag == b'IDAT':
            idat += body
        at += 12 + length
    step = 3 if kind == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * step
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind_of_filter = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind_of_filter == 1:
                line[i] = (line[i] + a) & 255
            elif kind_of_filter == 2:
                line[i] = (line[i] + b) & 255
            elif kind_of_filter == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind_of_filter == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = line
        for x in range(0, stride, step):
            yield line[x], line[x + 1], line[x + 2]


def main():
    path, wanted = sys.argv[1], [bytes.fromhex(c) for c in sys.argv[2:]]
    counts = [0] * len(wanted)
    for r, g, b in pixels(path):
        for n, colour in enumerate(wanted):
            if abs(r - colour[0]) <= 6 and abs(g - colour[1]) <= 6 and abs(b - colour[2]) <= 6:
                counts[n] += 1
        if min(counts) >= 1000:
            break
    for count in counts:
        print(count)


main()
