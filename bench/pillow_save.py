# SPDX-License-Identifier: MIT
"""What a Python script does to save a picture it holds with Pillow, im.save(OUTPUT, FORMAT)
("LEAF", through pillow_interleaf; "PNG" or "PPM", Pillow's own writers at their default
settings), and nothing more. The picture is read from FILE, an 8-bit RGB image; a 1-pixel image
is saved in the format to memory first, so that the writer is loaded; then the save alone is
timed. Prints the seconds that took, the image's width and height, and the bytes that the save
added to the process's peak memory (its peak resident size reset before the save, Linux's
clear_refs 5). Run by Debian's /usr/bin/python3 (python3-pil) with pillow_interleaf on
PYTHONPATH.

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



def status_bytes(field):
    """A field of /proc/self/status in bytes."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


with open("/proc/self/clear_refs", "w") as refs:
    refs.write("5")
resident = status_bytes("VmRSS")
start = time.perf_counter()
picture.save(output, file_format)
seconds = time.perf_counter() - start
added = max(0, status_bytes("VmHWM") - resident)
print("%.6f %d %d %d" % (seconds, picture.width, picture.height, added))
