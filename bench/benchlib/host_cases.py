# SPDX-License-Identifier: MIT
"""The host cases: the hosts (Qt, gdk-pixbuf, Pillow) writing a raster of a photo's picture held
in the host's own image type, Pillow opening one, and tollax's encoder on rows; each makes its
input, checks every run's output and gives its targets and memory budget."""

import filecmp
import functools
import os
import shutil
import subprocess
import sys

from benchlib import ROOT
from benchlib.images import (generate, make_raster, photo_256, photo_true, png_photo_256,
                             png_photo_true, raw_runs)
from benchlib.peers import pillow_python

MIB = 1024 * 1024
# The most that a host's write of the photo may add to its process's peak memory.
WRITE_MEMORY = 24 * MIB


class Photo:
    """A photo of the host cases, 6000x4000 (256x192 in a smoke run): a raw PPM and a PNG of the
    same pixels, and ileafconv's raster of the PPM, the bytes every host must write."""

    def __init__(self, name, title, make_ppm, make_png):
        self.name, self.title = name, title
        self.make_ppm, self.make_png = make_ppm, make_png

    def files(self, runner, args):
        """The PPM, the PNG, the raster and the size."""
        width, height = (256, 192) if args.smoke else (6000, 4000)
        ppm = generate(args.workdir, self.name, self.title, self.make_ppm, width, height)
        png = generate(args.workdir, "png-" + self.name, self.title, self.make_png, width, height,
                       "png")
        return ppm, png, make_raster(ppm, runner, args), width, height


# The pixels of the JPEG photo before its compression (photo_true_rows), held without loss, so
# that every host's raster can be checked against ileafconv's: each host's own JPEG decoder
# would give pixels of its own.
PHOTO_TRUE = Photo("photo-true", "true-colour photo-like, a 24-bit raster", photo_true,
                   png_photo_true)
# The pixels of png-photo-256, whose PNG it shares.
PHOTO_256 = Photo("photo-256", "photo-like, 256 colours, an 8-bit raster", photo_256,
                  lambda f, w, h: png_photo_256(f, w, h, None))


class HostCase:
    """A host program that times its own work on a photo's picture, held in the host's memory
    before the timing starts, against the same program on other files. timed_peers are the
    baselines that print their own time too; tool(args) is the host's program or script, None
    when it is not built. A run's output is checked against ileafconv's raster of the photo on
    the first run."""
    cold_limit = None
    cold_runs = False  # the host reads the picture in every run: no cold figure of the work
    timed_peers = ("host-png", "host-raw")

    def __init__(self, name, photo, program, limits):
        self.name, self.photo, self.program, self.limits = name, photo, program, limits
        self.title = "%s: %s" % (program, photo.title)

    def wants(self, baseline):
        return baseline in self.limits

    def budget(self, res):
        return None

    def subject(self, runner, args):
        ppm, png, raster, width, height = self.photo.files(runner, args)
        self.inputs = {"ppm": ppm, "png": png, "raster": raster}
        out = os.path.join(args.workdir, "host.out")
        err = os.path.join(args.workdir, "host.err")
        written = os.path.join(args.workdir, "host-written")
        checked = False

        def run():
            nonlocal checked
            command = self.command(args, "raster", written)
            _, rss, status = runner.run(command, out, err)
            with open(out) as f, open(err) as g:
                output, message = f.read().split(), g.read()
            if status != 0 or message or output[1:3] != [str(width), str(height)]:
                sys.exit("bench: %s: exit status %d, output %r, stderr %r"
                         % (" ".join(command), status, output, message))
            if not checked:
                self.check(output, written, raster)
                checked = True
            self.measured(output)
            return float(output[0]), rss
        return raster, width, height, run

    def measured(self, output):
        """Takes what a run printed besides its time."""

    def check(self, output, written, raster):
        if not filecmp.cmp(written, raster, shallow=False):
            sys.exit("bench: %s wrote %s, which differs from ileafconv's raster %s"
                     % (self.program, written, raster))

    def baseline(self, name, args):
        """The command of the baseline name."""
        return self.command(args, name, os.path.join(args.workdir, "host-" + name))


class HostWriteCase(HostCase):
    """A host writing the photo's picture, held in its own image type (read from the PPM or the
    PNG before the timing, reads), as a raster, against its own PNG writer and its own
    uncompressed one (formats: the host's names of the raster's, PNG's and the uncompressed
    format), within raw_limit of the uncompressed one. make(args, format, input, output) is the
    host program's command, or None; the program prints, after the time and the size, the bytes
    that the write added to its peak memory, which must stay within WRITE_MEMORY."""

    def __init__(self, name, photo, program, reads, formats, make, raw_limit):
        super().__init__(name, photo, program, {"host-png": 1.0, "host-raw": raw_limit})
        self.reads, self.formats, self.make = reads, formats, make
        self.added = 0  # the most that a write of the raster added, over the runs

    def tool(self, args):
        return self.make(args, "", "", "")

    def command(self, args, name, output):
        what = {"raster": 0, "host-png": 1, "host-raw": 2}[name]
        return self.make(args, self.formats[what], self.inputs[self.reads], output)

    def measured(self, output):
        self.added = max(self.added, int(output[3]))

    def memory_target(self):
        """What the write added to the peak memory, and the most it may add."""
        return self.added, WRITE_MEMORY


class PillowOpenCase(HostCase):
    """Pillow's Image.open and load() of ileafconv's raster of the photo, against the same of
    the photo's PNG and PPM; the run's mode must be the raster's (P at 8 bits, RGB at 24)."""

    def __init__(self, name, photo, mode):
        super().__init__(name, photo, "Pillow open", {"host-png": 1.0, "host-raw": 1.5})
        self.mode = mode

    def tool(self, args):
        return pillow_command(args, "pillow_open.py")

    def command(self, args, name, output):
        inputs = {"raster": "raster", "host-png": "png", "host-raw": "ppm"}
        return pillow_command(args, "pillow_open.py", self.inputs[inputs[name]])

    def check(self, output, written, raster):
        if output[3] != self.mode:
            sys.exit("bench: Pillow opened %s in mode %s, not %s" % (raster, output[3], self.mode))


# The encoder case's budget beyond the picture and a 1-pixel picture's peak: rows of the
# picture's width at 12 bytes a pixel.
ENCODER_SLACK_ROWS = 8


class EncoderCase(HostCase):
    """tollax's encode_raster on the photo's rows of 8-bit RGB in memory (bench_encoder_rows,
    which reads the PPM whole before the timing) against ileafconv converting the PPM, timed
    whole. The memory budget is the rows, ENCODER_SLACK_ROWS rows of 12-byte pixels and the peak
    of the same program on a picture of one pixel (its census table included)."""
    timed_peers = ()

    def __init__(self, name, photo):
        super().__init__(name, photo, "encode_raster", {"ileafconv": 1.0})
        self.one_pixel_rss = None

    def tool(self, args):
        return args.encoder_rows and os.access(args.encoder_rows, os.X_OK)

    def budget(self, res):
        return (self.one_pixel_rss + 3 * res["pixels"]
                + ENCODER_SLACK_ROWS * 12 * res["width"])

    def subject(self, runner, args):
        tiny = generate(args.workdir, "one-pixel", "one pixel", raw_runs(1, 1, 1), 1, 1)
        out = os.path.join(args.workdir, "host.out")
        self.one_pixel_rss = min(
            runner.run([args.encoder_rows, tiny, os.path.join(args.workdir, "one-pixel.leaf")],
                       out)[1] for _ in range(3))
        return super().subject(runner, args)

    def command(self, args, name, output):
        if name == "ileafconv":
            return [args.program, self.inputs["ppm"]]
        return [args.encoder_rows, self.inputs["ppm"], output]


def pillow_command(args, script, *arguments):
    """The command that runs a Pillow script of the bench with pillow_interleaf, or None when
    the build has no Pillow plugin or no /usr/bin/python3 with Pillow imports it."""
    python = pillow_with_plugin(args.pillow_plugin)
    if python is None:
        return None
    return (["env", "PYTHONPATH=" + args.pillow_plugin, python,
             os.path.join(ROOT, "bench", script)] + list(arguments))


@functools.cache
def pillow_with_plugin(plugin):
    """Debian's python3 when it has Pillow and imports pillow_interleaf from the directory
    plugin; None when it does not (or no directory is given)."""
    python = pillow_python()
    if not plugin or python is None or subprocess.run(
            ["env", "PYTHONPATH=" + plugin, python, "-c", "import pillow_interleaf"],
            capture_output=True).returncode != 0:
        return None
    return python


def qt_write(option, image_format):
    """Qt's writer (option: the argument that names bench_qt5_write or bench_qt6_write) of the
    picture held in the QImage format image_format (its name without Format_)."""
    def make(args, file_format, image, output):
        program = getattr(args, option)
        return program and os.access(program, os.X_OK) and [program, image_format, file_format,
                                                             image, output]
    return make


def pixbuf_save(args, file_format, image, output):
    if not args.pixbuf_save or not os.access(args.pixbuf_save, os.X_OK):
        return None
    cache = pixbuf_loaders(args.pixbuf_loaders_cache, args.workdir)
    return ["env", "GDK_PIXBUF_MODULE_FILE=" + cache, args.pixbuf_save, file_format, image, output]


@functools.cache
def pixbuf_loaders(build_cache, workdir):
    """A loaders cache of the build's loader (build_cache) and the system's loaders (gdk-pixbuf's
    BMP saver is one), written into workdir once a run; the system's is where pkg-config
    says."""
    combined = os.path.join(workdir, "loaders.cache")
    system = shutil.which("pkg-config") and subprocess.run(
        ["pkg-config", "gdk-pixbuf-2.0", "--variable=gdk_pixbuf_cache_file"],
        capture_output=True, text=True).stdout.strip()
    with open(combined, "w") as f:
        for cache in (build_cache, system):
            if cache and os.path.exists(cache):
                with open(cache) as g:
                    f.write(g.read() + "\n")
    return combined


def pillow_save(args, file_format, image, output):
    return pillow_command(args, "pillow_save.py", file_format, image, output)


# Each host: its case name, its program, the photo's file it reads, its names of the raster's,
# PNG's and its uncompressed format, its command, and its target against the uncompressed
# writer. Qt holds the picture as its PNG reader gives a photo (RGB32) and as a painted image
# (ARGB32_Premultiplied).
HOSTS = [
    ("qt5-rgb32", "QImageWriter Qt 5, RGB32", "png", ("leaf", "png", "ppm"),
     qt_write("qt5_write", "RGB32"), 1.2),
    ("qt5-argb32pm", "QImageWriter Qt 5, ARGB32_Premultiplied", "png", ("leaf", "png", "ppm"),
     qt_write("qt5_write", "ARGB32_Premultiplied"), 1.2),
    ("qt6-rgb32", "QImageWriter Qt 6, RGB32", "png", ("leaf", "png", "ppm"),
     qt_write("qt6_write", "RGB32"), 1.2),
    ("qt6-argb32pm", "QImageWriter Qt 6, ARGB32_Premultiplied", "png", ("leaf", "png", "ppm"),
     qt_write("qt6_write", "ARGB32_Premultiplied"), 1.2),
    ("pixbuf", "gdk_pixbuf_save", "png", ("interleaf", "png", "bmp"), pixbuf_save, 1.2),
    ("pillow", "Pillow save", "ppm", ("LEAF", "PNG", "PPM"), pillow_save, 1.5),
]
PHOTOS = [("true", PHOTO_TRUE, "RGB"), ("256", PHOTO_256, "P")]
HOST_CASES = [HostWriteCase("%s-write-%s" % (host, depth), photo, program, reads, formats, make,
                            raw_limit)
              for host, program, reads, formats, make, raw_limit in HOSTS
              for depth, photo, _ in PHOTOS]
HOST_CASES += [PillowOpenCase("pillow-open-" + depth, photo, mode)
               for depth, photo, mode in PHOTOS]
HOST_CASES += [EncoderCase("encoder-" + depth, photo) for depth, photo, _ in PHOTOS]
