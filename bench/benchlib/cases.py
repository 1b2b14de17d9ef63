# SPDX-License-Identifier: MIT
"""The image cases: ileafconv converting an image (PNM, or PNG and JPEG through its format
modules), ileaf2pnm decoding a raster, gdk-pixbuf opening one, the hosts (Qt, gdk-pixbuf,
Pillow) writing one and Pillow opening one, and tollax's encoder on rows; each makes its input,
checks every run's output and gives its targets and memory budget."""

import filecmp
import os
import shutil
import subprocess
import sys

from benchlib import ROOT
from benchlib.host_cases import HOST_CASES
from benchlib.images import (generate, gradient, jpeg_photo, make_raster, photo_256, plain_runs,
                             png_photo_256, random_256, raw_runs)
from benchlib.peers import HOST_BASELINES

MIB = 1024 * 1024


# The baselines of the PNG and JPEG cases alone, and of the pixbuf case alone (the host cases'
# are HOST_BASELINES).
FORMAT_BASELINES = ("decode", "pipeline")
PIXBUF_BASELINES = ("pixbuf-png",)


class Case:
    """ileafconv converting an image."""
    program = "ileafconv"
    grid_bytes = 12  # per pixel, in the memory budget
    holds_input = False  # whether the memory budget counts the input file too

    def __init__(self, name, title, make, size, smoke_size, colours, floor_limit,
                 convert_limit=None, pillow_limit=None, pillow_cold_limit=None):
        self.name, self.title, self.make = name, title, make
        self.size, self.smoke_size, self.colours = size, smoke_size, colours
        # Targets: the largest allowed ratio program / baseline, of the warm minima.
        self.limits = {"floor": floor_limit, "convert": convert_limit, "Pillow": pillow_limit}
        # And of the cold medians.
        self.cold_limit = pillow_cold_limit

    def wants(self, baseline):
        return baseline not in FORMAT_BASELINES + PIXBUF_BASELINES + HOST_BASELINES

    def image(self, args):
        """The input and its size."""
        return make_image(self, args.workdir, args.smoke)

    def good_message(self, message):
        return message == expected_message(self.colours)

    def budget(self, res):
        """The most peak RSS allowed."""
        return (self.grid_bytes * res["pixels"] + 16 * MIB
                + (res["input_bytes"] if self.holds_input else 0))

    def subject(self, runner, args):
        """The input, its size, and a run of ileafconv on it that checks the output."""
        image, width, height = self.image(args)
        leaf = os.path.join(args.workdir, "out.leaf")
        leaf_err = os.path.join(args.workdir, "out.err")

        def run():
            seconds, rss, status = runner.run([args.program, image], leaf, leaf_err)
            with open(leaf_err) as f:
                message = f.read()
            size = os.path.getsize(leaf)
            want = expected_size(width, height, self.colours)
            if status != 0 or not self.good_message(message) or size != want:
                sys.exit("bench: %s on %s: exit status %d, %d bytes (expected %d), stderr %r"
                         % (args.program, image, status, size, want, message))
            return seconds, rss
        return image, width, height, run


class FormatCase(Case):
    """ileafconv reading a PNG or JPEG image through its format module, against the decode
    floor, Pillow and the pipeline through ImageMagick. colours > 256 stands for true colour,
    of any count. The memory budget counts the file, which the module decodes from memory."""
    holds_input = True

    def __init__(self, name, title, make, extension, size, smoke_size, colours, floor_limit,
                 pillow_limit, pipeline_limit):
        super().__init__(name, title, make, size, smoke_size, colours, None,
                         pillow_limit=pillow_limit)
        self.extension = extension
        self.limits = {"decode": floor_limit, "Pillow": pillow_limit,
                       "pipeline": pipeline_limit}

    def wants(self, baseline):
        return baseline in self.limits or baseline == "base"

    def image(self, args):
        width, height = self.smoke_size if args.smoke else self.size
        image = generate(args.workdir, self.name, self.title,
                         lambda f, w, h: self.make(f, w, h, args), width, height, self.extension)
        return image, width, height

    def good_message(self, message):
        if self.colours <= 256:
            return super().good_message(message)
        return (message.startswith("(Computing colormap...  Done.  24-bit true color ")
                and message.endswith(" color image.)\n") and message.count("\n") == 1)


class DecodeCase:
    """ileaf2pnm decoding the raster that ileafconv makes of a Case's image."""
    program = "ileaf2pnm"
    grid_bytes = 0  # the decoder holds a block of rows, whatever the image's size
    cold_limit = None

    def __init__(self, name, source, dd_limit):
        self.name, self.source = name, source
        self.title = "the raster of: " + source.title
        self.limits = {"dd": dd_limit}

    def wants(self, baseline):
        return baseline in self.limits or baseline == "base"

    def budget(self, res):
        return 16 * MIB

    def subject(self, runner, args):
        """The raster, the image's size, and a run of ileaf2pnm on the raster that checks the
        output's size, and on the first run that it is the image itself."""
        image, width, height = make_image(self.source, args.workdir, args.smoke)
        raster = make_raster(image, runner, args)
        out = os.path.join(args.workdir, "out.pnm")
        out_err = os.path.join(args.workdir, "out.err")
        want = os.path.getsize(image)
        compared = False

        def run():
            nonlocal compared
            seconds, rss, status = runner.run([args.decoder, raster], out, out_err)
            with open(out_err) as f:
                message = f.read()
            size = os.path.getsize(out)
            if status != 0 or message or size != want:
                sys.exit("bench: %s on %s: exit status %d, %d bytes (expected %d), stderr %r"
                         % (args.decoder, raster, status, size, want, message))
            if not compared:
                if not filecmp.cmp(out, image, shallow=False):
                    sys.exit("bench: %s on %s: the output %s differs from the image %s"
                             % (args.decoder, raster, out, image))
                compared = True
            return seconds, rss
        return raster, width, height, run


# The pixbuf case's budget beyond the pixbuf: rows of the pixbuf's width.
PIXBUF_SLACK_ROWS = 8


class PixbufCase:
    """gdk_pixbuf_new_from_file on the raster that ileafconv makes of a FormatCase's PNG,
    against the same call on the PNG."""
    program = "bench_pixbuf_load"
    cold_limit = None

    def __init__(self, name, source, png_limit):
        self.name, self.source = name, source
        self.title = "gdk-pixbuf opening the raster of: " + source.title
        self.limits = {"pixbuf-png": png_limit}
        self.png = None
        self.one_pixel_rss = None

    def wants(self, baseline):
        return baseline in self.limits

    def row_stride(self, width):
        return (3 * width + 3) // 4 * 4

    def budget(self, res):
        stride = self.row_stride(res["width"])
        return self.one_pixel_rss + (res["height"] + PIXBUF_SLACK_ROWS) * stride

    def subject(self, runner, args):
        """The raster, the image's size, and a run of bench_pixbuf_load on it that checks its
        output. gdk-pixbuf is given the build's loaders cache, and the MIME type in a data
        directory of its own before the system's."""
        png, width, height = self.source.image(args)
        raster = make_raster(png, runner, args)
        self.png = png
        mime = os.path.join(args.workdir, "mime-data")
        os.makedirs(os.path.join(mime, "mime", "packages"), exist_ok=True)
        shutil.copy(os.path.join(ROOT, "desktop", "mime", "interleaf.xml"),
                    os.path.join(mime, "mime", "packages"))
        os.environ["GDK_PIXBUF_MODULE_FILE"] = args.pixbuf_loaders_cache
        os.environ["XDG_DATA_DIRS"] = mime + ":" + os.environ.get("XDG_DATA_DIRS",
                                                                   "/usr/local/share:/usr/share")
        subprocess.run(["update-mime-database", os.path.join(mime, "mime")], check=True,
                       capture_output=True)
        out = os.path.join(args.workdir, "pixbuf.out")
        err = os.path.join(args.workdir, "pixbuf.err")

        def load(*command, size=(width, height)):
            seconds, rss, status = runner.run([args.pixbuf_load] + list(command), out, err)
            with open(out) as f, open(err) as g:
                output, message = f.read(), g.read()
            if status != 0 or message or not output.startswith("%d %d " % size):
                sys.exit("bench: %s %s: exit status %d, output %r, stderr %r"
                         % (args.pixbuf_load, " ".join(command), status, output, message))
            return seconds, rss, output

        if load("--digest", raster)[2] != load("--digest", png)[2]:
            sys.exit("bench: %s and %s give other pixels through gdk-pixbuf" % (raster, png))
        tiny = generate(args.workdir, "one-pixel", "one pixel", raw_runs(1, 1, 1), 1, 1)
        tiny_raster = make_raster(tiny, runner, args)
        self.one_pixel_rss = min(load(tiny_raster, size=(1, 1))[1] for _ in range(3))

        def run():
            seconds, rss, _ = load(raster)
            return seconds, rss
        return raster, width, height, run


CASES = [
    Case("raw-256", "raw P6, 256 colours in short runs", raw_runs(256, 8, 1),
         (8000, 6000), (64, 48), 256, 1.5, pillow_limit=1.0, pillow_cold_limit=2.0),
    Case("raw-random-256", "raw P6, 256 colours, no runs", random_256,
         (8000, 6000), (64, 48), 256, 1.5, pillow_limit=1.0, pillow_cold_limit=2.0),
    Case("raw-photo-256", "raw P6, photo-like, 256 colours", photo_256,
         (8000, 6000), (256, 192), 256, 1.5, pillow_limit=1.0, pillow_cold_limit=2.0),
    Case("raw-2", "raw P6, 2 colours", raw_runs(2, 16, 1), (8000, 6000), (64, 48), 2, 1.5),
    Case("raw-true", "raw P6, true-colour gradient", gradient, (8000, 6000), (64, 48), 257, 1.5),
    Case("raw16-256", "raw P6, 16-bit, 256 colours", raw_runs(256, 8, 2),
         (4000, 3000), (64, 48), 256, 2.5),
    Case("plain-256", "plain P3, 256 colours", plain_runs(256, 8),
         (4000, 3000), (64, 48), 256, None, convert_limit=1 / 6),
]


FORMAT_CASES = [
    FormatCase("png-photo-256", "palette PNG, photo-like, 256 colours", png_photo_256, "png",
               (6000, 4000), (256, 192), 256, 1.3, 1.0, 1 / 1.5),
    FormatCase("jpeg-photo", "JPEG of quality 90, true-colour photo-like", jpeg_photo, "jpg",
               (6000, 4000), (256, 192), 257, 1.3, 1.0, 1 / 1.5),
]
CASES += FORMAT_CASES


def encode_case(name):
    return next(case for case in CASES if case.name == name)


CASES += [
    DecodeCase("decode-256", encode_case("raw-256"), 3.0),
    DecodeCase("decode-true", encode_case("raw-true"), 3.0),
]
PIXBUF_CASES = [PixbufCase("pixbuf-256", encode_case("png-photo-256"), 1.0)]
CASES += PIXBUF_CASES
CASES += HOST_CASES


def expected_message(colours):
    if colours > 256:
        return "(Computing colormap...  Done.  24-bit true color %d color image.)\n" % colours
    return "(Computing colormap...  Done.  %d colors found.)\n" % colours


def expected_size(width, height, colours):
    """The raster's length in bytes: header, palette at 8 bits, rows padded to even lengths."""
    def even(n):
        return n + n % 2
    if colours <= 2:
        return 31 + height * even((width + 7) // 8)
    if colours <= 256:
        return 31 + 768 + height * even(width)
    return 31 + height * 3 * even(width)


def make_image(case, workdir, smoke):
    width, height = case.smoke_size if smoke else case.size
    return generate(workdir, case.name, case.title, case.make, width, height), width, height
