# SPDX-License-Identifier: MIT
"""The programs the bench measures ileafconv against: the floors, ImageMagick, Pillow, the
pipeline through ImageMagick, gdk-pixbuf's PNG loader, the hosts' own formats and another
build; and the quantizers of the colour reduction."""

import os
import subprocess

# The host cases' baselines, whose commands each host case makes: the same host with a PNG and
# with an uncompressed file, and ileafconv converting the encoder's picture.
HOST_BASELINES = ("host-png", "host-raw", "ileafconv")


def real_imagemagick():
    """A real ImageMagick convert (the one on PATH may be something else of that name)."""
    for candidate in (os.environ.get("BENCH_CONVERT"), "/usr/bin/convert"):
        if candidate and os.access(candidate, os.X_OK):
            try:
                version = subprocess.run([candidate, "-version"], capture_output=True,
                                         text=True, timeout=30).stdout
            except (OSError, subprocess.TimeoutExpired):
                continue
            if version.startswith("Version: ImageMagick"):
                return candidate
    return None


PILLOW_CENSUS = ("import sys\nfrom PIL import Image\n"
                 "im = Image.open(sys.argv[1])\nim.load()\nim.getcolors(256)\n")


def pillow_python():
    """Debian's python3 when it has Pillow (python3-pil)."""
    python = "/usr/bin/python3"
    if os.access(python, os.X_OK) and subprocess.run(
            [python, "-c", "import PIL"], capture_output=True).returncode == 0:
        return python
    return None


def image_baselines(args, formats, pixbuf, python):
    """Per baseline name, the command of a run on (case, image, width, height), of those at
    hand (the PNG and JPEG cases' when formats, the pixbuf case's when pixbuf, Pillow's when
    python, from pillow_python); prints which peers were found."""
    floor_out = os.path.join(args.workdir, "floor.out")
    baselines = {
        "floor": lambda case, image, width, height: [args.floor, str(width), str(height)],
        "dd": lambda case, image, width, height: ["dd", "if=" + image, "of=" + floor_out,
                                                  "bs=1M"],
    }
    if formats:
        baselines["decode"] = lambda case, image, width, height: [args.decode_floor, image]
    convert = real_imagemagick()
    if convert:
        baselines["convert"] = lambda case, image, w, h: [convert, image, "-format", "%k",
                                                          "info:"]
        # Timed as one command, as a shell runs it.
        baselines["pipeline"] = lambda case, image, w, h: [
            "bash", "-o", "pipefail", "-c", '"$1" "$2" ppm:- | "$3"', "pipeline", convert, image,
            args.program]
        print("ImageMagick: %s" % convert)
    else:
        print("ImageMagick: skipped (no real ImageMagick; apt-get install imagemagick)")
    if python:
        baselines["Pillow"] = lambda case, image, w, h: [python, "-c", PILLOW_CENSUS, image]
        print("Pillow: %s" % python)
    else:
        print("Pillow: skipped (no /usr/bin/python3 with PIL; apt-get install python3-pil)")
    if pixbuf:
        baselines["pixbuf-png"] = lambda case, image, w, h: [args.pixbuf_load, case.png]
    for name in HOST_BASELINES:
        baselines[name] = lambda case, image, w, h, name=name: case.baseline(name, args)
    if args.baseline_build:
        baselines["base"] = lambda case, image, w, h: [
            os.path.join(args.baseline_build, case.program), image]
        print("base: %s" % args.baseline_build)
    return baselines


PILLOW_QUANTIZE = (
    "import sys\nfrom PIL import Image\n"
    "im = Image.open(sys.argv[1]).convert('RGB')\n"
    "q = im.quantize(int(sys.argv[2]))\n"
    "if sys.argv[4] == 'dither':\n"
    "    q = im.quantize(palette=q, dither=Image.Dither.FLOYDSTEINBERG)\n"
    "q.convert('RGB').save(sys.argv[3])\n")


def colour_peers(args, python):
    """Per quantizer, the command that reduces IMAGE to N colours into OUT (dithered or not),
    or None when it is missing."""
    convert = real_imagemagick()
    pngquant = "/usr/bin/pngquant" if os.access("/usr/bin/pngquant", os.X_OK) else None
    raster = os.path.join(args.workdir, "colours.leaf")

    def ours(image, n, out, dither):
        return ["bash", "-o", "pipefail", "-c",
                '"$1" -q --colors "$2" $3 "$4" > "$5" && "$6" --png "$5" > "$7"', "ours",
                args.program, str(n), "" if dither else "--no-dither", image, raster,
                args.decoder, out]
    return {
        "ileafconv": ours,
        "ImageMagick": convert and (lambda image, n, out, dither: [
            convert, image] + (["-dither", "FloydSteinberg"] if dither else ["+dither"]) + [
            "-colors", str(n), "png24:" + out]),
        "Pillow": python and (lambda image, n, out, dither: [
            python, "-c", PILLOW_QUANTIZE, image, str(n), out, "dither" if dither else "none"]),
        "pngquant": pngquant and (lambda image, n, out, dither: [
            pngquant, "--force", "--output", out] + ([] if dither else ["--nofs"]) + [
            str(n), image]),
    }
