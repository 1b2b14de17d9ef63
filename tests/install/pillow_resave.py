# SPDX-License-Identifier: MIT
# An installed or packaged Pillow plugin at work: imported from the directory PACKAGE, it opens
# the raster RASTER and saves it again as SAVED, which the caller compares with RASTER.
#
# usage: python3 pillow_resave.py PACKAGE RASTER SAVED
import os
import sys

import pillow_interleaf
from PIL import Image

package, raster, saved = sys.argv[1:]
assert os.path.dirname(pillow_interleaf.__file__) == package, pillow_interleaf.__file__
with Image.open(raster) as image:
    image.save(saved)
