#!/usr/bin/env python3
"""A small PNG decoder of its own, apart from libpng and from Tarvex: every
frame (the image, then each animation frame's run of fdAT, at the size its
fcTL gives, not composited) as 16-bit RGBA samples, the palette and tRNS
turned into colour and alpha, Adam7 undone. Usage as a module:
frames(data) -> [(width, height, bytes)], 8 bytes a pixel, big-endian;
chunks(data) -> [(type, body, whole chunk)], every CRC checked."""
import struct
import zlib

ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
         (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunks(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    found, at = [], 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc = struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]
        if crc != zlib.crc32(kind + body):
            raise ValueError(f"bad CRC in {kind}")
        found.append((kind, body, data[at:at + 12 + length]))
        at += 12 + length
    return found


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(data, at, width, height, bits, bpp):
    """The rows of one pass as lists of bytes, and where the pass ends."""
    row_bytes = (width * bits + 7) // 8
    rows, above = [], [0] * row_bytes
    for _ in range(height):
        kind = data[at]
        row = list(data[at + 1:at + 1 + row_bytes])
        if kind > 4 or len(row) != row_bytes:
            raise ValueError("bad filter type or short data")
        for i in range(row_bytes):
            a = row[i - bpp] if i >= bpp else 0
            b = above[i]
            c = above[i - bpp] if i >= bpp else 0
            row[i] = (row[i] + (0, a, b, (a + b) // 2, paeth(a, b, c) if kind == 4 else 0)[kind]) & 255
        rows.append(row)
        above = row
        at += 1 + row_bytes
    return rows, at


def samples(row, width, depth, channels):
    """The row's samples as integers."""
    if depth == 16:
        return [row[i] << 8 | row[i + 1] for i in range(0, width * channels * 2, 2)]
    if depth == 8:
        return row[:width * channels]
    per = 8 // depth
    mask = (1 << depth) - 1
    return [(row[i // per] >> (8 - depth * (i % per + 1))) & mask for i in range(width * channels)]


class Format:
    def __init__(self, found):
        ihdr = found[0][1]
        self.width, self.height, self.depth, self.colour, _, _, self.interlace = struct.unpack(
            ">IIBBBBB", ihdr)
        self.channels = CHANNELS[self.colour]
        self.palette = None
        self.trns = None
        for kind, body, _ in found:
            if kind == b"PLTE":
                self.palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
            elif kind == b"tRNS":
                self.trns = body

    def rgba16(self, values):
        """One pixel's samples as 16-bit RGBA."""
        depth, colour = self.depth, self.colour
        if colour == 3:
            index = values[0]
            r, g, b = self.palette[index]
            alpha = self.trns[index] if self.trns is not None and index < len(self.trns) else 255
            return (r * 257, g * 257, b * 257, alpha * 257)
        scale = 65535 // ((1 << depth) - 1)
        if colour in (0, 4):
            grey = values[0]
            alpha = values[1] * scale if colour == 4 else 65535
            if colour == 0 and self.trns is not None and grey == struct.unpack(">H", self.trns[:2])[0]:
                alpha = 0
            return (grey * scale,) * 3 + (alpha,)
        r, g, b = values[0:3]
        alpha = values[3] * scale if colour == 6 else 65535
        if colour == 2 and self.trns is not None and (r, g, b) == struct.unpack(">HHH", self.trns[:6]):
            alpha = 0
        return (r * scale, g * scale, b * scale, alpha)

    def frame(self, stream, width, height):
        data = zlib.decompress(stream)
        bits = self.depth * self.channels
        bpp = max(1, bits // 8)
        pixels = [[None] * width for _ in range(height)]
        passes = ADAM7 if self.interlace else ((0, 0, 1, 1),)
        at = 0
        for x0, y0, dx, dy in passes:
            pw = (width - x0 + dx - 1) // dx if width > x0 else 0
            ph = (height - y0 + dy - 1) // dy if height > y0 else 0
            if pw == 0 or ph == 0:
                continue
            rows, at = unfilter(data, at, pw, ph, bits, bpp)
            for j, row in enumerate(rows):
                values = samples(row, pw, self.depth, self.channels)
                for i in range(pw):
                    pixel = values[i * self.channels:(i + 1) * self.channels]
                    pixels[y0 + j * dy][x0 + i * dx] = self.rgba16(pixel)
        if at != len(data):
            raise ValueError("image data of another length")
        out = bytearray()
        for row in pixels:
            for pixel in row:
                out += struct.pack(">HHHH", *pixel)
        return (width, height, bytes(out))


def frames(data):
    found = chunks(data)
    if found[0][0] != b"IHDR":
        raise ValueError("no IHDR first")
    form = Format(found)
    runs, previous, size = [], None, None
    for kind, body, _ in found:
        if kind == b"fcTL":
            size = struct.unpack(">II", body[4:12])
        if kind in (b"IDAT", b"fdAT"):
            part = body[4:] if kind == b"fdAT" else body
            if kind == previous:
                runs[-1][0] += part
            else:
                dims = (form.width, form.height) if kind == b"IDAT" else size
                runs.append([part, dims])
        previous = kind
    return [form.frame(bytes(stream), *dims) for stream, dims in runs]


if __name__ == "__main__":
    import sys
    for width, height, pixels in frames(open(sys.argv[1], "rb").read()):
        print(width, height, zlib.crc32(pixels))
