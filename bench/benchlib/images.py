# SPDX-License-Identifier: MIT
"""The bench's test images, the same bytes on every run, each made once under the work
directory, and ileafconv's rasters of them."""

import os
import struct
import subprocess
import sys
import zlib

GENERATOR_VERSION = 1  # part of the image file names: a changed generator makes new files


class Lcg:
    """Pseudo-random numbers that are the same in every Python version."""

    def __init__(self, seed):
        self.state = seed

    def below(self, n):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % 2**64
        return (self.state >> 33) % n


def palette(count):
    """count distinct 8-bit colours."""
    return [((i * 73 + 11) % 256, (i * 151 + 7) % 256, (i * 31 + 200) % 256) for i in range(count)]


def run_rows(width, count, colours, longest_run, seed):
    """count rows of width colour indices in runs of 1 to longest_run pixels. The runs take
    the colours in a shuffled order, one after another, so that any colours consecutive runs
    cover every colour and neighbouring runs differ."""
    rng = Lcg(seed)
    order = list(range(colours))
    for i in range(colours - 1, 0, -1):
        j = rng.below(i + 1)
        order[i], order[j] = order[j], order[i]
    rows, k = [], 0
    for _ in range(count):
        row, x = [], 0
        while x < width:
            n = min(1 + rng.below(longest_run), width - x)
            row.append((order[k % colours], n))
            k += 1
            x += n
        rows.append(row)
    return rows


def write_runs(f, width, height, rows, encode):
    """Writes height rows, row y taken from the templates in a fixed scattered order."""
    encoded = [encode(row) for row in rows]
    for y in range(height):
        f.write(encoded[(y * 17) % len(encoded)])


def raw_runs(colours, longest_run, bytes_per_sample):
    def make(f, width, height):
        pal = palette(colours)
        if bytes_per_sample == 1:
            maxval = 255
            pixels = [bytes(c) for c in pal]
        else:
            # Distinct 16-bit samples whose low bytes matter: s = 256 * c + index.
            maxval = 65535
            pixels = [b"".join((256 * s + i).to_bytes(2, "big") for s in c)
                      for i, c in enumerate(pal)]
        f.write(b"P6\n%d %d\n%d\n" % (width, height, maxval))
        rows = run_rows(width, min(61, height), colours, longest_run, seed=colours)
        write_runs(f, width, height, rows, lambda row: b"".join(pixels[c] * n for c, n in row))
    return make


def plain_runs(colours, longest_run):
    def make(f, width, height):
        text = [b"%d %d %d" % c for c in palette(colours)]

        def encode(row):
            samples = [text[c] for c, n in row for _ in range(n)]
            # Five pixels a line keeps the lines below 70 characters.
            lines = [b" ".join(samples[i:i + 5]) for i in range(0, len(samples), 5)]
            return b"\n".join(lines) + b"\n"

        f.write(b"P3\n%d %d\n255\n" % (width, height))
        write_runs(f, width, height, run_rows(width, min(61, height), colours, longest_run, 3),
                   encode)
    return make


def gradient(f, width, height):
    """Red grows to the right, green downwards, blue along the diagonal."""
    f.write(b"P6\n%d %d\n255\n" % (width, height))
    row = bytearray(3 * width)
    row[0::3] = bytes(x * 255 // max(width - 1, 1) for x in range(width))
    diagonal = bytes(range(256)) * (width // 256 + 2)
    for y in range(height):
        row[1::3] = bytes([y * 255 // max(height - 1, 1)]) * width
        row[2::3] = diagonal[y % 256:y % 256 + width]
        f.write(row)



def write_indexed_row(f, indices, colours):
    """Writes one row of colour indices (bytes) as raw 8-bit RGB pixels."""
    row = bytearray(3 * len(indices))
    for channel in range(3):
        row[channel::3] = indices.translate(bytes(c[channel] for c in colours))
    f.write(row)


def random_256(f, width, height):
    """Every pixel drawn at random from 256 colours: no runs to speak of. Rows repeat one of
    61 random rows in a scattered order."""
    f.write(b"P6\n%d %d\n255\n" % (width, height))
    rng, colours = Lcg(256), palette(256)
    rows = [bytes(rng.below(256) for _ in range(width)) for _ in range(min(61, height))]
    for y in range(height):
        write_indexed_row(f, rows[(y * 17) % len(rows)], colours)


# A ramp of 256 distinct colours (red is the index), from dark blue to light orange.
PHOTO_COLOURS = [(i, (i * 3) // 4 + 20, 200 - (i * 3) // 4) for i in range(256)]


def photo_256_rows(width, height):
    """The rows of colour indices into PHOTO_COLOURS of a smooth shading quantized to 256
    colours with random dithering, as a photograph reduced to a 256-colour palette is: about a
    third of the pixels equal their left neighbour."""
    steps = 16  # shading units per colour
    rng = Lcg(97)
    dither = [[rng.below(3 * steps) - 3 * steps // 2 for _ in range(width)]
              for _ in range(min(61, height))]
    # Shading units to colour index, clamped at both ends; the shading runs a little beyond
    # the palette on both sides, so that every colour occurs even in a small image.
    low = 12 * steps
    quantize = bytes(min(255, max(0, (s - low) // steps)) for s in range(280 * steps + 2 * low))
    across = [low - 8 * steps + (160 * steps * x) // max(width - 1, 1) for x in range(width)]
    for y in range(height):
        down = (112 * steps * y) // max(height - 1, 1)
        noise = dither[(y * 17) % len(dither)]
        yield bytes(quantize[a + down + n] for a, n in zip(across, noise))


def photo_256(f, width, height):
    """photo_256_rows as raw P6."""
    f.write(b"P6\n%d %d\n255\n" % (width, height))
    for indices in photo_256_rows(width, height):
        write_indexed_row(f, indices, PHOTO_COLOURS)


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data)))


def png_photo_256(f, width, height, args):
    """photo_256_rows as a palette PNG (colour type 3, 8 bits, no interlacing), written as
    libpng writes a palette image by default: filter None on every row, zlib level 6, image
    data in chunks of 8 KiB."""
    f.write(b"\x89PNG\r\n\x1a\n")
    f.write(png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)))
    f.write(png_chunk(b"PLTE", b"".join(bytes(c) for c in PHOTO_COLOURS)))
    compressor, pending = zlib.compressobj(6), b""
    for indices in photo_256_rows(width, height):
        pending += compressor.compress(b"\0" + indices)
        while len(pending) >= 8192:
            f.write(png_chunk(b"IDAT", pending[:8192]))
            pending = pending[8192:]
    pending += compressor.flush()
    for at in range(0, len(pending), 8192):
        f.write(png_chunk(b"IDAT", pending[at:at + 8192]))
    f.write(png_chunk(b"IEND", b""))


def photo_true_rows(width, height):
    """The rows, as raw 8-bit RGB, of a true-colour photo-like image: a smooth shading from
    blue to orange across and downwards, under grain of up to +-GRAIN in each channel apart.
    Rows repeat 61 rows of grain in a scattered order."""
    grain = 10
    rng = Lcg(90)
    across = [28 + (200 * x) // max(width - 1, 1) for x in range(width)]
    # A channel's shading before the row's tone curve: across plus grain, 0 to 255.
    grained = [bytes(max(0, min(255, a + rng.below(2 * grain + 1) - grain)) for a in across)
               for _ in range(min(61, height))]
    row = bytearray(3 * width)
    for y in range(height):
        down = y / max(height - 1, 1)
        curves = [[u * (1 - 0.3 * down) + 60 * down for u in range(256)],
                  [0.75 * u + 20 + 40 * down for u in range(256)],
                  [200 - 0.6 * u + 30 * down for u in range(256)]]
        for channel, curve in enumerate(curves):
            tone = bytes(max(0, min(255, round(v))) for v in curve)
            row[channel::3] = grained[(y * 17 + 20 * channel) % len(grained)].translate(tone)
        yield bytes(row)


def photo_true(f, width, height):
    """photo_true_rows as raw P6."""
    f.write(b"P6\n%d %d\n255\n" % (width, height))
    for row in photo_true_rows(width, height):
        f.write(row)


def png_photo_true(f, width, height):
    """photo_true_rows as a true-colour PNG."""
    png_of_rows(f, width, height, photo_true_rows(width, height))


def jpeg_photo(f, width, height, args):
    """photo_true_rows as a baseline JPEG of quality 90, 4:2:0, by bench_jpeg_writer."""
    writer = subprocess.Popen([args.jpeg_writer, str(width), str(height), "90"],
                              stdin=subprocess.PIPE, stdout=f)
    for row in photo_true_rows(width, height):
        writer.stdin.write(row)
    writer.stdin.close()
    if writer.wait() != 0:
        sys.exit("bench: %s failed with exit status %d" % (args.jpeg_writer, writer.returncode))


def scene_rows(width, height):
    """The rows, as raw 8-bit RGB, of a landscape-like picture: a sky shading from deep blue to
    pale yellow about a sun, two ranges of hills with wavy ridges, a green and a brown one
    under fine texture, and a lake mirroring the sky at the bottom, with sharp edges between."""
    rng = Lcg(7)
    texture = [bytes(rng.below(25) for _ in range(width)) for _ in range(31)]
    sun_x, sun_y, sun_r = width * 0.7, height * 0.25, min(width, height) * 0.08
    for y in range(height):
        v = y / max(height - 1, 1)
        row = bytearray(3 * width)
        t = texture[(y * 11) % len(texture)]
        for x in range(width):
            u = x / max(width - 1, 1)
            ridge_a = height * (0.42 + 0.08 * abs(((u * 5) % 2) - 1))
            ridge_b = height * (0.58 + 0.05 * abs(((u * 9 + 0.3) % 2) - 1))
            if y > height * 0.82:  # the lake: the sky upside down, darker, rippled
                m = (height - y) / max(height * 0.18, 1)
                n = t[x] - 12
                r, g, b = 40 + 80 * m + n // 3, 70 + 70 * m + n // 3, 120 + 60 * m
            elif y > ridge_b:  # the near hills: brown earth under texture
                n = t[x]
                r, g, b = 90 + 60 * (1 - v) + n, 60 + 30 * u + n * 0.7, 30 + n * 0.4
            elif y > ridge_a:  # the far hills: green, lighter with distance
                n = t[(x * 3) % width]
                r, g, b = 40 + 50 * u + n * 0.5, 100 + 60 * v + n, 50 + 30 * u + n * 0.3
            else:  # the sky and the sun
                d = ((x - sun_x) ** 2 + (y - sun_y) ** 2) ** 0.5
                glow = max(0.0, 1 - d / (4 * sun_r))
                if d < sun_r:
                    r, g, b = 255, 240, 200
                else:
                    r = 40 + 160 * v + 150 * glow
                    g = 80 + 130 * v + 110 * glow
                    b = 200 - 40 * v + 20 * glow
            row[3 * x:3 * x + 3] = bytes(max(0, min(255, int(c))) for c in (r, g, b))
        yield bytes(row)


def hue_rows(width, height):
    """The rows of a colourful picture: every hue across, from full saturation at the top to
    grey at the bottom, brightness waving slowly, as a picture of many saturated objects has."""
    for y in range(height):
        sat = 1 - y / max(height - 1, 1)
        row = bytearray(3 * width)
        for x in range(width):
            h = 6 * x / width
            light = 0.55 + 0.4 * abs(((x + 2 * y) % 300) / 150 - 1)
            k = int(h) % 6
            f = h - int(h)
            rgb = [(1, f, 0), (1 - f, 1, 0), (0, 1, f), (0, 1 - f, 1), (f, 0, 1), (1, 0, 1 - f)][k]
            row[3 * x:3 * x + 3] = bytes(int(255 * light * (sat * c + (1 - sat) * 0.6))
                                         for c in rgb)
        yield bytes(row)


def png_of_rows(f, width, height, rows):
    """Rows of raw 8-bit RGB as a true-colour PNG (colour type 2, filter None)."""
    f.write(b"\x89PNG\r\n\x1a\n")
    f.write(png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
    compressor = zlib.compressobj(6)
    data = b"".join(compressor.compress(b"\0" + row) for row in rows) + compressor.flush()
    f.write(png_chunk(b"IDAT", data))
    f.write(png_chunk(b"IEND", b""))


def generate(workdir, name, title, make, width, height, extension="pnm"):
    """The image that make writes, made once."""
    path = os.path.join(workdir, "%s-%dx%d-v%d.%s"
                        % (name, width, height, GENERATOR_VERSION, extension))
    if not os.path.exists(path):
        print("making %s (%s, %d x %d)" % (path, title, width, height), flush=True)
        with open(path + ".part", "wb") as f:
            make(f, width, height)
        os.replace(path + ".part", path)
    return path


def make_raster(image, runner, args):
    """ileafconv's raster of image, made once next to it."""
    raster = os.path.splitext(image)[0] + ".leaf"
    if not os.path.exists(raster):
        print("making %s" % raster, flush=True)
        _, _, status = runner.run([args.program, image], raster + ".part")
        if status != 0:
            sys.exit("bench: %s %s failed with exit status %d" % (args.program, image, status))
        os.replace(raster + ".part", raster)
    return raster
