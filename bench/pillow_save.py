# SPDX-License-Identifier: MIT
"""What a Python script does to save a picture it holds with Pillow, im.save(OUTPUT, FORMAT)
("LEAF", through pillow_interleaf; "PNG" or "PPM", Pillow's own writers at their default
settings), and nothing more. The picture is read from FILE, an 8-bit RGB image; a 1-pixel image
is saved in the format to memory first, so that the writer is loaded; then the save alone is
timed. Prints the seconds that took and the image's width and height. Run by Debian's
/usr/bin/python3 (python3-pil) with pillow_interleaf on PYTHONPATH.

    pillow_save.py FORMAT FILE OUTPUT
"""
import io
import sys
import time

from PIL import Image

import pillow_interleaf  # noqa: F401 (registers LEAF)

file_format, name, output = sys.argv[1:]
picture = Image.open(name)
picture.load()
if picture.mode != "RGB":
    sys.exit("pillow_save.py: %s: mode %s, not RGB" % (name, picture.mode))
Image.new("RGB", (1, 1), "white").save(io.BytesIO(), file_format)

start = time.perf_counter()
picture.save(output, file_format)
seconds = time.perf_counter() - start
print("%.6f %d %d" % (seconds, picture.width, picture.height))
