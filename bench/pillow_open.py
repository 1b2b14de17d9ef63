# SPDX-License-Identifier: MIT
"""What a Python script does to read a picture with Pillow, Image.open(FILE) and load(), and
nothing more: a raster through pillow_interleaf, or a PNG or a PPM through Pillow's own readers.
A 1-pixel image of FILE's format (from the header, read first) is saved to memory and opened
first, so that the reader is loaded; then the opening and the loading alone are timed. Prints
the seconds they took, the image's width and height and its mode. Run by Debian's
/usr/bin/python3 (python3-pil) with pillow_interleaf on PYTHONPATH.

    pillow_open.py FILE
"""
import io
import sys
import time

from PIL import Image

import pillow_interleaf  # noqa: F401 (registers LEAF)

name = sys.argv[1]
with Image.open(name) as header:
    file_format = header.format
pixel = io.BytesIO()
Image.new("RGB", (1, 1), "white").save(pixel, file_format)
Image.open(pixel).load()

start = time.perf_counter()
picture = Image.open(name)
picture.load()
seconds = time.perf_counter() - start
print("%.6f %d %d %s" % (seconds, picture.width, picture.height, picture.mode))
