#!/usr/bin/env python3
"""Independent reader for the screenshot tests: decodes a 32-bit BMP or an 8-bit RGB/RGBA
PNG with the standard library only (struct, zlib) and prints "width height" and then one
line of hexadecimal RGB bytes per row, top row first. Exits 1 on anything malformed."""
import struct
import sys
import zlib


def bmp(data):
    if data[:2] != b'BM':
        raise ValueError('not a BMP')
    size, _, offset, info = struct.unpack_from('<IIII', data, 2)
    width, height, planes, bpp, compression, image_size = struct.unpack_from('<iiHHII', data, 18)
    if size != len(data) or offset != 54 or info != 40 or planes != 1 or bpp != 32 or compression != 0:
        raise ValueError('unexpected BMP header')
    if image_size != width * 4 * abs(height):
        raise ValueError('bad image size')
    rows = []
    for r in range(abs(height)):
        start = offset + r * width * 4
        row = data[start:start + width * 4]
        if any(row[i + 3] != 255 for i in range(0, len(row), 4)):
            raise ValueError('alpha not 255')
        rows.append(bytes(v for i in range(0, len(row), 4) for v in (row[i + 2], row[i + 1], row[i])))
    if height > 0:
        rows.reverse()
    return width, abs(height), rows


def png(data):
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG')
    pos, idat, header = 8, b'', None
    while pos < len(data):
        length, kind = struct.unpack_from('>I4s', data, pos)
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack_from('>I', data, pos + 8 + length)
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError('bad CRC in ' + kind.decode())
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        elif kind == b'IEND':
            break
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError('unsupported PNG')
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for r in range(height):
        kind = raw[r * (stride + 1)]
        line = bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
            elif kind != 0:
                raise ValueError('bad filter')
        prev = line
        rows.append(bytes(v for i in range(0, stride, bpp) for v in line[i:i + 3]))
    return width, height, rows


def main():
    data = open(sys.argv[1], 'rb').read()
    try:
        width, height, rows = (png if data[:4] == b'\x89PNG' else bmp)(data)
    except (ValueError, struct.error, zlib.error, TypeError) as e:
        print('malformed:', e, file=sys.stderr)
        return 1
    print(width, height)
    for row in rows:
        print(row.hex())
    return 0


if __name__ == '__main__':
    sys.exit(main())
