# SPDX-License-Identifier: MIT
"""The GIMP cases: GIMP 2.10 exporting the true-colour photo as a raster through the build's
plug-in against its own PNG export at its defaults (file-png-save-defaults), and opening the
photo's raster against opening the photo's PNG; both in gimp-console, timed in GIMP by
bench/gimp_host.py (the least of its repeated calls). The exported raster must be ileafconv's
raster of the photo's PPM, and the opened image RGB. Without gimp-console-2.10 or the build's
plug-in the cases are missing."""

import os
import shutil
import sys

from benchlib import ROOT
from benchlib.host_cases import PHOTO_TRUE, HostCase


class GimpCase(HostCase):
    """action "export": the photo's PNG held in GIMP, exported as a raster (baseline host-png:
    as PNG); action "open": gimp-file-load of the raster (host-png: of the PNG)."""

    def __init__(self, name, photo, action):
        super().__init__(name, photo, "GIMP " + action, {"host-png": 1.0})
        self.action = action

    def tool(self, args):
        plug_in = os.path.join(args.gimp_plug_ins or "", "file-leaf", "file-leaf")
        return bool(args.gimp_plug_ins) and os.access(plug_in, os.X_OK) and bool(
            shutil.which("gimp-console-2.10"))

    def command(self, args, name, output):
        host = [sys.executable, os.path.join(ROOT, "bench", "gimp_host.py"), args.gimp_plug_ins,
                args.workdir]
        if self.action == "export":
            return host + ["export-raster" if name == "raster" else "export-png",
                           self.inputs["png"], output]
        return host + ["open", self.inputs["raster" if name == "raster" else "png"]]

    def check(self, output, written, raster):
        if self.action == "export":
            super().check(output, written, raster)
        elif output[3] != "0":
            sys.exit("bench: GIMP opened %s as an image of base type %s, not RGB (0)"
                     % (raster, output[3]))


GIMP_CASES = [GimpCase("gimp-export-true", PHOTO_TRUE, "export"),
              GimpCase("gimp-open-true", PHOTO_TRUE, "open")]
