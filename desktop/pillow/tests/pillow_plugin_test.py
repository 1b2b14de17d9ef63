# SPDX-License-Identifier: MIT
"""The Pillow plugin pillow_interleaf against the programs: a raster opens with the pixels
that ileaf2pnm gives, and saving writes the bytes that ileafconv writes for the same pixels,
read from a PNG that Pillow writes. Broken rasters fail with the reader's own message.

Run by CTest with Debian's /usr/bin/python3, PYTHONPATH at the build tree's python/, and
ILEAFCONV and ILEAF2PNM naming the built programs; exits 77 (skipped) without Pillow.
"""
import io
import itertools
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

try:
    from PIL import Image
except ImportError:
    print("Pillow (python3-pil) is not installed: skipped")
    sys.exit(77)

import pillow_interleaf

ILEAFCONV = os.environ["ILEAFCONV"]
ILEAF2PNM = os.environ["ILEAF2PNM"]


def run(program, *arguments):
    """The program's standard output; a failure fails the test with its message."""
    done = subprocess.run([program, "-q", *arguments], capture_output=True, check=False)
    if done.returncode != 0:
        raise AssertionError(f"{program} {arguments}: {done.stderr.decode()}")
    return done.stdout


def noise(mode, size, values, seed):
    """An image of the mode whose samples are drawn from values (a sequence of ints)."""
    generator = random.Random(seed)
    image = Image.new(mode, size)
    bands = len(image.getbands())
    image.putdata(
        [
            tuple(generator.choice(values) for _ in range(bands)) if bands > 1
            else generator.choice(values)
            for _ in range(size[0] * size[1])
        ]
    )
    return image


def raster_header(width, height, bits_per_pixel, colour_count=0, signature=b"\x89OPS"):
    kind = 0x20 if bits_per_pixel == 1 else 0x29
    return (signature + struct.pack(">H", 4) + struct.pack(">HH", 75, 75) + bytes([1, 2, 3, 4])
            + bytes(4) + struct.pack(">HHH", width, height, bits_per_pixel) + bytes([0, kind])
            + bytes(3) + struct.pack(">H", colour_count))


class PluginTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)

    def path(self, name):
        return os.path.join(self.work.name, name)

    def ileafconv_bytes(self, image, *options):
        """The raster that ileafconv makes of the image, saved as a PNG by Pillow."""
        png = self.path("image.png")
        image.save(png)
        return run(ILEAFCONV, *options, png)

    def saved_bytes(self, image, **options):
        saved = io.BytesIO()
        image.save(saved, "LEAF", **options)
        return saved.getvalue()

    def test_registration(self):
        self.assertEqual(Image.registered_extensions()[".leaf"], "LEAF")
        self.assertEqual(Image.MIME["LEAF"], "image/x-interleaf")
        self.assertIn("LEAF", Image.SAVE)

    def test_opens_the_pixels_ileaf2pnm_gives(self):
        # (source image, the mode it opens in): 1, 8 and 24 bits per pixel, widths that end
        # a byte of bits and widths that do not.
        cases = [
            (noise("L", (9, 5), (0, 255), 1), "1"),
            (noise("L", (16, 3), (0, 255), 2), "1"),
            (noise("RGB", (7, 4), (0, 80, 255), 3), "P"),
            (noise("RGB", (17, 20), range(256), 4), "RGB"),
        ]
        for (source, mode), chunk in itertools.product(cases, (1 << 20, 1)):
            # Decoded in one piece, and a row at a time.
            with self.subTest(size=source.size, mode=mode, chunk=chunk), \
                    mock.patch.object(pillow_interleaf, "_CHUNK_BYTES", chunk):
                # A name without the extension: the signature is what is recognised.
                raster = self.path("raster.bin")
                with open(raster, "wb") as out:
                    out.write(self.ileafconv_bytes(source))
                expected = Image.open(io.BytesIO(run(ILEAF2PNM, "--png", raster)))
                with Image.open(raster) as image:
                    self.assertEqual(
                        (image.format, image.mode, image.size), ("LEAF", mode, source.size))
                    self.assertEqual(image.tile[0][0], "LEAF")  # not decoded yet
                    image.load()
                    self.assertEqual(image.mode, expected.mode)
                    self.assertEqual(image.tobytes(), expected.tobytes())
                    if mode == "P":
                        self.assertEqual(image.getpalette()[:len(expected.getpalette())],
                                         expected.getpalette())
                        self.assertEqual(image.convert("RGB").tobytes(),
                                         expected.convert("RGB").tobytes())

    def test_decompression_bomb_check_before_any_pixel(self):
        # A header alone, of 60000 x 60000 pixels: refused by Pillow at the header.
        raster = self.path("bomb.leaf")
        with open(raster, "wb") as out:
            out.write(raster_header(60000, 60000, 24))
        with self.assertRaises(Image.DecompressionBombError):
            Image.open(raster)
        # And a whole one, of 45 pixels, under a limit lowered to 20 pixels (twice 10).
        with open(raster, "wb") as out:
            out.write(self.ileafconv_bytes(noise("L", (9, 5), (0, 255), 5)))
        with mock.patch.object(Image, "MAX_IMAGE_PIXELS", 10):
            with self.assertRaises(Image.DecompressionBombError):
                Image.open(raster)
        with Image.open(raster) as image:
            self.assertEqual(image.size, (9, 5))

    def test_broken_rasters_fail_with_the_readers_message(self):
        good = raster_header(10, 2, 8, 3) + bytes(768)
        cases = {
            "short header": raster_header(10, 2, 8, 3)[:12],
            "bad depth": raster_header(10, 2, 4),
            "index beyond count": good + bytes([0, 1, 2, 3, 0, 0, 0, 0, 0, 0]) + bytes(10),
            "cut rows": good + bytes(10) + bytes(4),
        }
        for name, raster_bytes in cases.items():
            with self.subTest(name):
                raster = self.path("broken.leaf")
                with open(raster, "wb") as out:
                    out.write(raster_bytes)
                done = subprocess.run([ILEAF2PNM, raster], capture_output=True, check=False)
                prefix = f"ileaf2pnm: {raster}: "
                message = done.stderr.decode().strip()
                self.assertTrue(message.startswith(prefix), message)
                with self.assertRaises(OSError) as caught:
                    with Image.open(raster) as image:
                        image.load()
                self.assertEqual(str(caught.exception), message[len(prefix):])
        # A raster without pixels, which Pillow has no image for.
        empty = io.BytesIO()
        Image.new("RGB", (3, 0)).save(empty, "LEAF")
        self.assertEqual(empty.getvalue(), raster_header(3, 0, 1))
        with self.assertRaisesRegex(OSError, r"no pixels \(3 x 0\)"):
            Image.open(empty)
        # A wrong signature is no raster to Pillow; read as one, the reader says why.
        raster = self.path("not.leaf")
        with open(raster, "wb") as out:
            out.write(raster_header(10, 2, 1, signature=b"\x89OPT"))
        with self.assertRaises(Image.UnidentifiedImageError):
            Image.open(raster)
        with self.assertRaisesRegex(OSError, "^not an Interleaf raster"):
            pillow_interleaf.LeafImageFile(raster)

    def test_saves_the_bytes_ileafconv_writes(self):
        few = (0, 255)
        some = (0, 60, 130, 255)
        alpha = (0, 100, 255)
        cases = [
            noise("1", (9, 4), few, 10),
            noise("L", (8, 3), few, 11),
            noise("L", (17, 5), range(256), 12),
            noise("LA", (7, 3), alpha, 13),
            noise("RGB", (1, 1), few, 14),
            noise("RGB", (16, 5), some, 15),
            noise("RGB", (17, 20), range(256), 16),
            noise("RGBA", (9, 4), alpha, 17),
            noise("RGB", (7, 4), some, 18).convert("P"),
            noise("RGBA", (7, 4), alpha, 19).convert("PA"),
            noise("I;16", (9, 3), range(0, 65536, 257), 20),
            noise("I;16", (9, 3), range(65536), 21),
        ]
        # Images that name a transparent colour, which their PNG names too: of 3 or more
        # colours, so that the raster's palette shows which became white.
        for mode, colour in (("RGB", (60, 60, 60)), ("L", 60), ("P", 1)):
            transparent = noise(mode, (8, 3), (0, 1, 2) if mode == "P" else (0, 60, 130), 22)
            if mode == "P":
                transparent.putpalette([0, 0, 0, 60, 60, 60, 130, 130, 130])
            transparent.info["transparency"] = colour
            cases.append(transparent)
        for image in cases:
            with self.subTest(mode=image.mode, size=image.size):
                # Pillow writes no PA PNG: the same pixels as RGBA.
                reference = image.convert("RGBA") if image.mode == "PA" else image
                self.assertEqual(self.saved_bytes(image), self.ileafconv_bytes(reference))
        # By the file's name.
        image = cases[5]
        image.save(self.path("by-name.leaf"))
        with open(self.path("by-name.leaf"), "rb") as saved:
            self.assertEqual(saved.read(), self.ileafconv_bytes(image))

    def test_rows_in_blocks_and_in_bands_as_ileafconv(self):
        # Pillow's rows in blocks of a few rows each, which the encoder reads where they are;
        # and rows packed in bands of a few rows, as for a mode it does not read in place (or a
        # Pillow that does not tell where its rows are), in both passes.
        cases = [
            noise("L", (301, 40), range(256), 50),
            noise("LA", (150, 30), (0, 100, 255), 51),
            noise("RGB", (300, 40), (0, 60, 130, 255), 52),
            noise("RGB", (300, 40), range(256), 53),
            noise("RGBA", (151, 33), (0, 100, 255), 54),
            noise("I;16", (99, 30), range(0, 65536, 257), 55),
        ]
        block_size = Image.core.get_block_size()
        Image.core.set_block_size(4096)
        try:
            in_blocks = [image.copy() for image in cases]
        finally:
            Image.core.set_block_size(block_size)
        for image in in_blocks:
            with self.subTest(mode=image.mode, rows="in blocks"):
                self.assertEqual(self.saved_bytes(image), self.ileafconv_bytes(image))
                self.assertEqual(self.saved_bytes(image, colors=16),
                                 self.ileafconv_bytes(image, "--colors", "16"))
        with mock.patch.object(pillow_interleaf, "_row_table", return_value=None), \
                mock.patch.object(pillow_interleaf, "_BAND_BYTES", 5000):
            for image in cases:
                with self.subTest(mode=image.mode, rows="packed in bands"):
                    self.assertEqual(self.saved_bytes(image), self.ileafconv_bytes(image))

    def test_colors_and_dither_as_ileafconv(self):
        image = noise("RGB", (33, 21), range(256), 30)
        for colors, dither in ((2, True), (16, True), (16, False), (256, False)):
            with self.subTest(colors=colors, dither=dither):
                options = ["--colors", str(colors)] + ([] if dither else ["--no-dither"])
                self.assertEqual(self.saved_bytes(image, colors=colors, dither=dither),
                                 self.ileafconv_bytes(image, *options))

    def test_round_trip(self):
        cases = [
            noise("1", (9, 4), (0, 255), 40),
            noise("RGB", (13, 5), (0, 99, 255), 41),
            noise("RGB", (13, 5), range(256), 42),
        ]
        for image in cases:
            with self.subTest(mode=image.mode):
                saved = io.BytesIO(self.saved_bytes(image))
                with Image.open(saved) as back:
                    self.assertEqual(back.convert("RGB").tobytes(), image.convert("RGB").tobytes())

    def test_refused_modes_and_options(self):
        for mode in ("CMYK", "F", "I", "YCbCr"):
            with self.subTest(mode=mode):
                with self.assertRaisesRegex(OSError, f"mode {mode}\\b"):
                    self.saved_bytes(Image.new(mode, (2, 2)))
        for colors in (1, 257, "8", 8.0):
            with self.subTest(colors=colors):
                with self.assertRaisesRegex(ValueError, "colors"):
                    self.saved_bytes(Image.new("RGB", (2, 2)), colors=colors)


if __name__ == "__main__":
    unittest.main()
