# SPDX-License-Identifier: MIT
"""The image cases: ileafconv converting an image (PNM, or PNG and JPEG through its format
modules), ileaf2pnm decoding a raster, gdk-pixbuf opening one, the hosts (Qt, gdk-pixbuf,
Pillow) writing one and Pillow opening one, and tollax's encoder on rows; each makes its input,
checks every run's output and gives its targets and memory budget."""

import filecmp
import functools
import os
import shutil
import subprocess
import sys

from benchlib import ROOT
from benchlib.images import (generate, gradient, jpeg_photo, make_raster, photo_256, photo_true,
                             plain_runs, png_photo_256, png_photo_true, random_256, raw_runs)
from benchlib.peers import HOST_BASELINES, pillow_python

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
            return float(output[0]), rss
        return raster, width, height, run

    def check(self, output, written, raster):
        if not filecmp.cmp(written, raster, shallow=False):
            sys.exit("bench: %s wrote %s, which differs from ileafconv's raster %s"
                     % (self.program, written, raster))

    def baseline(self, name, args):
        """The command of the baseline name."""
        return self.command(args, name, os.path.join(args.workdir, "host-" + name))


class HostWriteCase(HostCase):
    """A host writing the photo's picture, 8-bit RGB in its own image type, read from the PPM
    or the PNG before the timing (reads), as a raster, against its own PNG writer and its own
    uncompressed one (formats: the host's names of the raster's, PNG's and the uncompressed
    format). make(args, format, input, output) is the host program's command, or None."""

    def __init__(self, name, photo, program, reads, formats, make):
        super().__init__(name, photo, program, {"host-png": 1.0, "host-raw": 1.5})
        self.reads, self.formats, self.make = reads, formats, make

    def tool(self, args):
        return self.make(args, "", "", "")

    def command(self, args, name, output):
        what = {"raster": 0, "host-png": 1, "host-raw": 2}[name]
        return self.make(args, self.formats[what], self.inputs[self.reads], output)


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


def qt_write(option):
    def make(args, file_format, image, output):
        program = getattr(args, option)
        return program and os.access(program, os.X_OK) and [program, file_format, image, output]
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


HOSTS = [
    ("qt5", "QImageWriter Qt 5", "png", ("leaf", "png", "ppm"), qt_write("qt5_write")),
    ("qt6", "QImageWriter Qt 6", "png", ("leaf", "png", "ppm"), qt_write("qt6_write")),
    ("pixbuf", "gdk_pixbuf_save", "png", ("interleaf", "png", "bmp"), pixbuf_save),
    ("pillow", "Pillow save", "ppm", ("LEAF", "PNG", "PPM"), pillow_save),
]
PHOTOS = [("true", PHOTO_TRUE, "RGB"), ("256", PHOTO_256, "P")]
HOST_CASES = [HostWriteCase("%s-write-%s" % (host, depth), photo, program, reads, formats, make)
              for host, program, reads, formats, make in HOSTS for depth, photo, _ in PHOTOS]
HOST_CASES += [PillowOpenCase("pillow-open-" + depth, photo, mode)
               for depth, photo, mode in PHOTOS]
HOST_CASES += [EncoderCase("encoder-" + depth, photo) for depth, photo, _ in PHOTOS]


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
