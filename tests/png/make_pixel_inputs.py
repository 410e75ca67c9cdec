#!/usr/bin/env python3
"""Writes PNG files of every pixel format with Python's zlib and struct
alone into folder argv[1]: grey at 1, 2, 4, 8 and 16 bits, grey+alpha,
RGB, RGBA (with colour under full transparency), palettes of each depth
with and without tRNS, interlaced ones, and files holding sRGB, gAMA, iCCP,
sBIT, bKGD, hIST, tEXt, zTXt, iTXt, eXIf and an unknown ancillary chunk
(prVt, safe to copy; and unSF, not safe to copy). The rows use a mix of
filter types, so that other filters pack them smaller. Names tell what
each holds: grey1.png, rgba16-i.png (interlaced) ..."""
import os
import random
import struct
import sys
import zlib

ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
         (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def filtered(rows, bpp):
    out, above = b"", None
    for y, row in enumerate(rows):
        above = above or bytes(len(row))
        kind = (y * 7 + 3) % 5
        line = bytearray()
        for i, x in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = above[i]
            c = above[i - bpp] if i >= bpp else 0
            line.append((x - (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]) & 255)
        out += bytes([kind]) + bytes(line)
        above = row
    return out


def pack_row(samples, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    per, out, byte, n = 8 // depth, bytearray(), 0, 0
    for s in samples:
        byte = byte << depth | s
        n += 1
        if n == per:
            out.append(byte)
            byte, n = 0, 0
    if n:
        out.append(byte << (depth * (per - n)))
    return bytes(out)


def image_data(pixels, width, height, depth, colour, interlace):
    channels = CHANNELS[colour]
    bpp = max(1, channels * depth // 8)
    passes = ADAM7 if interlace else ((0, 0, 1, 1),)
    data = b""
    for x0, y0, dx, dy in passes:
        rows = []
        for y in range(y0, height, dy):
            samples = []
            for x in range(x0, width, dx):
                samples += pixels[y][x]
            if samples:
                rows.append(pack_row(samples, depth))
        if rows:
            data += filtered(rows, bpp)
    return data


def png(width, height, depth, colour, pixels, interlace=0, before=(), after=(), split=0):
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    stream = zlib.compress(image_data(pixels, width, height, depth, colour, interlace), 6)
    parts = [stream[i:i + split] for i in range(0, len(stream), split)] if split else [stream]
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + b"".join(before) +
            b"".join(chunk(b"IDAT", p) for p in parts) + b"".join(after) + chunk(b"IEND", b""))


def picture(width, height, colour, depth, seed):
    """Smooth areas with some noise: what filters are for."""
    rng = random.Random(seed)
    top = (1 << depth) - 1
    pixels = []
    for y in range(height):
        row = []
        for x in range(width):
            base = [(x * 5 + y * 3) % (top + 1), (x * y // 7) % (top + 1), ((x // 6) ^ (y // 6)) * 37 % (top + 1)]
            if rng.random() < 0.05:
                base = [rng.randint(0, top) for _ in base]
            if colour == 0:
                row.append([base[0]])
            elif colour == 4:
                alpha = top if (x // 9 + y // 9) % 3 else (0 if x % 2 else top // 2)
                row.append([base[0], alpha])
            elif colour == 2:
                row.append(base)
            elif colour == 6:
                alpha = top if (x // 9 + y // 9) % 3 else (0 if x % 2 else top // 3)
                row.append(base + [alpha])
            else:
                row.append([(x // 4 + y // 5 + (1 if rng.random() < 0.05 else 0)) % (top + 1)])
        pixels.append(row)
    return pixels


def palette(count, seed):
    rng = random.Random(seed)
    return b"".join(bytes([rng.randint(0, 255) for _ in range(3)]) for _ in range(count))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = {}
    w, h = 61, 47
    for depth in (1, 2, 4, 8, 16):
        files[f"grey{depth}.png"] = png(w, h, depth, 0, picture(w, h, 0, depth, depth))
    files["grey8-i.png"] = png(w, h, 8, 0, picture(w, h, 0, 8, 9), interlace=1)
    for depth in (8, 16):
        files[f"greyalpha{depth}.png"] = png(w, h, depth, 4, picture(w, h, 4, depth, 20 + depth))
        files[f"rgb{depth}.png"] = png(w, h, depth, 2, picture(w, h, 2, depth, 30 + depth))
        files[f"rgba{depth}.png"] = png(w, h, depth, 6, picture(w, h, 6, depth, 40 + depth))
    files["rgba16-i.png"] = png(w, h, 16, 6, picture(w, h, 6, 16, 50), interlace=1)
    files["rgb8-trns.png"] = png(w, h, 8, 2, picture(w, h, 2, 8, 38),
                                 before=[chunk(b"tRNS", struct.pack(">HHH", 5, 0, 0))])
    for depth in (1, 2, 4, 8):
        count = min(256, 1 << depth)
        plte = chunk(b"PLTE", palette(count, depth))
        files[f"palette{depth}.png"] = png(w, h, depth, 3, picture(w, h, 3, depth, 60 + depth),
                                           before=[plte], split=100)
        trns = chunk(b"tRNS", bytes((i * 77) % 256 for i in range(count // 2 + 1)))
        files[f"palette{depth}-trns.png"] = png(w, h, depth, 3, picture(w, h, 3, depth, 70 + depth),
                                                before=[plte, trns])
    files["palette4-i.png"] = png(w, h, 4, 3, picture(w, h, 3, 4, 80), interlace=1,
                                  before=[chunk(b"PLTE", palette(16, 4))])
    # Every kind of chunk around the image data.
    icc = zlib.compress(b"not a real profile, only bytes" * 4)
    exif = b"MM\x00\x2a\x00\x00\x00\x08\x00\x00"
    chunks_before = [
        chunk(b"gAMA", struct.pack(">I", 45455)),
        chunk(b"sRGB", b"\x00"),
        chunk(b"sBIT", b"\x08\x08\x08"),
        chunk(b"PLTE", palette(16, 3)),
        chunk(b"bKGD", struct.pack(">HHH", 10, 20, 30)),
        chunk(b"tEXt", b"Title\x00every chunk"),
        chunk(b"zTXt", b"Comment\x00\x00" + zlib.compress(b"a compressed comment")),
        chunk(b"iTXt", b"Author\x00\x00\x00en\x00Author\x00Tarvex tests"),
        chunk(b"eXIf", exif),
        chunk(b"prVt", b"a private chunk, safe to copy"),
    ]
    files["rgb8-chunks.png"] = png(w, h, 8, 2, picture(w, h, 2, 8, 90), before=chunks_before,
                                   after=[chunk(b"tEXt", b"Comment\x00after the image")])
    files["rgb8-iccp.png"] = png(w, h, 8, 2, picture(w, h, 2, 8, 91),
                                 before=[chunk(b"iCCP", b"profile\x00\x00" + icc)])
    hist = b"".join(struct.pack(">H", i * 3) for i in range(16))
    files["palette4-hist.png"] = png(w, h, 4, 3, picture(w, h, 3, 4, 92), before=[
        chunk(b"PLTE", palette(16, 5)), chunk(b"bKGD", b"\x03"), chunk(b"hIST", hist),
        chunk(b"tRNS", b"\x00\x80"), chunk(b"unSF", b"not safe to copy")])
    # Reducible: the expected IHDR colour type and depth in the name
    # (reduce-KIND-TO_COLOUR-TO_DEPTH.png), or "keep" where a chunk forbids it.
    rng = random.Random(7)
    colours = [[rng.randint(0, 255) for _ in range(3)] for _ in range(11)]
    few = [[list(colours[rng.randint(0, 10)]) for x in range(w)] for y in range(h)]
    grey_rgb = [[[(x * 3 + y) % 256] * 3 for x in range(w)] for y in range(h)]
    files["reduce-opaque-2-8.png"] = png(w, h, 8, 6, [[p + [255] for p in row] for row in picture(w, h, 2, 8, 100)])
    files["reduce-grey-0-8.png"] = png(w, h, 8, 2, grey_rgb, before=[chunk(b"bKGD", struct.pack(">HHH", 7, 7, 7)), chunk(b"sBIT", b"\x07\x07\x07")])
    files["reduce-greyalpha-4-8.png"] = png(w, h, 8, 6, [[p + [0 if x % 7 == 0 else 255] for x, p in enumerate(row)] for row in grey_rgb])
    files["reduce-palette-3-4.png"] = png(w, h, 8, 2, few, before=[chunk(b"gAMA", struct.pack(">I", 45455)), chunk(b"bKGD", struct.pack(">HHH", 0, 0, 90))])
    files["reduce-palette-alpha-3-8.png"] = png(w, h, 8, 6, [[p + [0 if (x + y) % 5 == 0 else 255] for x, p in enumerate(row)] for y, row in enumerate(few)])
    # Colour under full transparency differs pixel by pixel: it stays.
    files["reduce-keep-hidden.png"] = png(w, h, 8, 6, [[[x * 4 % 256, y, 3, 0 if x % 3 == 0 else 255] if x % 3 == 0 else few[y][x] + [255] for x in range(w)] for y in range(h)])
    files["reduce-16bit-2-8.png"] = png(w, h, 16, 2, [[[v * 257 for v in p] for p in row] for row in picture(w, h, 2, 8, 101)])
    files["reduce-grey4-0-4.png"] = png(w, h, 8, 0, [[[rng.randint(0, 15) * 17] for x in range(w)] for y in range(h)])
    files["reduce-grey-keyed-0-2.png"] = png(w, h, 8, 0, [[[(x // 4 % 4) * 85] for x in range(w)] for y in range(h)],
                                             before=[chunk(b"tRNS", struct.pack(">H", 170))])
    files["reduce-palette-unused-3-2.png"] = png(w, h, 8, 3, [[[(x // 5 % 3) * 40] for x in range(w)] for y in range(h)],
                                                 before=[chunk(b"PLTE", palette(256, 9)), chunk(b"tRNS", bytes(range(0, 256, 2))),
                                                         chunk(b"bKGD", b"\xc8"), chunk(b"hIST", bytes(512))])
    files["reduce-interlaced-3-4.png"] = png(w, h, 8, 2, few, interlace=1)
    # Grey but with a colour profile, or an unknown chunk not safe to copy: stays as it is.
    files["reduce-keep-srgb.png"] = png(w, h, 8, 2, grey_rgb, before=[chunk(b"sRGB", b"\x00")])
    files["reduce-keep-iccp.png"] = png(w, h, 8, 2, grey_rgb, before=[chunk(b"iCCP", b"p\x00\x00" + icc)])
    files["reduce-keep-unsafe.png"] = png(w, h, 8, 6, [[p + [255] for p in row] for row in few],
                                          after=[chunk(b"unSF", b"not safe to copy")])
    # An animation whose second frame has colours the first lacks: one
    # palette for both.
    frame1 = zlib.compress(image_data(few, w, h, 8, 2, 0))
    frame2 = zlib.compress(image_data([[[200, 10, (x * 40) % 256] for x in range(w // 2)] for y in range(h // 2)], w // 2, h // 2, 8, 2, 0))
    header = struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)
    files["reduce-apng-3-8.png"] = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"acTL", struct.pack(">II", 2, 0)) +
        chunk(b"fcTL", struct.pack(">IIIIIHHBB", 0, w, h, 0, 0, 1, 10, 0, 0)) + chunk(b"IDAT", frame1) +
        chunk(b"fcTL", struct.pack(">IIIIIHHBB", 1, w // 2, h // 2, 3, 4, 1, 10, 0, 0)) +
        chunk(b"fdAT", struct.pack(">I", 2) + frame2[:100]) + chunk(b"fdAT", struct.pack(">I", 3) + frame2[100:]) +
        chunk(b"IEND", b""))
    for name, data in files.items():
        open(os.path.join(out, name), "wb").write(data)


main()
