# SPDX-License-Identifier: MIT
"""The colour reduction case: ileafconv --colors against ImageMagick, Pillow and pngquant, the
error of each on the same photos and the times on the JPEG photo."""

import os
import subprocess
import sys

from benchlib.cases import encode_case
from benchlib.images import generate, hue_rows, make_raster, png_of_rows, scene_rows
from benchlib.peers import colour_peers, real_imagemagick


# The photos of the colour reduction: name, what, its rows, size, smoke size. The JPEG photo of
# the format cases is the first, as its decoded pixels.
COLOUR_PHOTOS = [
    ("scene", "landscape-like: sky, sun, hills under texture, a lake; sharp edges", scene_rows,
     (1600, 1200), (96, 64)),
    ("hues", "every hue, saturated to grey, brightness waving", hue_rows, (1600, 1200),
     (96, 64)),
]
COLOUR_COUNTS = (256, 16)
COLOUR_ROUNDS = 3  # timed rounds, after one warm-up round


def colour_photos(runner, args):
    """(name, title, PNG) of each photo: the JPEG photo decoded by ileafconv and written back by
    ileaf2pnm as PNG, the same pixels for every quantizer; then the bench's own."""
    photos = []
    if args.jpeg_writer and os.access(args.jpeg_writer, os.X_OK):
        case = encode_case("jpeg-photo")
        jpeg, _, _ = case.image(args)
        png = os.path.splitext(jpeg)[0] + "-decoded.png"
        if not os.path.exists(png):
            raster = make_raster(jpeg, runner, args)
            _, _, status = runner.run([args.decoder, "--png", raster], png + ".part")
            if status != 0:
                sys.exit("bench: %s --png %s failed" % (args.decoder, raster))
            os.replace(png + ".part", png)
        photos.append(("jpeg-photo", case.title, png, jpeg))
    for name, title, rows, size, smoke_size in COLOUR_PHOTOS:
        width, height = smoke_size if args.smoke else size
        png = generate(args.workdir, "colours-" + name, title,
                       lambda f, w, h, rows=rows: png_of_rows(f, w, h, rows(w, h)), width, height,
                       "png")
        photos.append((name, title, png, None))
    return photos


def image_error(args, original, result):
    """(MSE, PSNR) of result against original, by bench_image_error."""
    out = subprocess.run([args.image_error, original, result], capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit("bench: %s failed: %s" % (args.image_error, out.stderr.strip()))
    mse, psnr = out.stdout.split()
    return float(mse), float(psnr)


def bench_colours(runner, args, python):
    """The quality table (MSE and PSNR of every quantizer on every photo, at 256 and 16 colours,
    without dithering and with) and the times on the JPEG photo; prints them and, unless a smoke
    run, the targets; returns whether they are met, and the figures for the plots:
    (MSE, PSNR) by (photo, colours, dither, quantizer), and the times by command."""
    peers = colour_peers(args, python)
    for name, command in peers.items():
        if command is None:
            print("colour reduction: %s missing (left out; its targets are NOT MET)" % name)
    photos = colour_photos(runner, args)
    out = os.path.join(args.workdir, "colours-out.png")
    err = os.path.join(args.workdir, "colours.err")
    quality = {}
    print("\ncolour reduction: MSE against the original (8-bit samples) and PSNR in dB")
    print("%-11s %6s %-7s" % ("photo", "colours", "dither") + "".join(
        " %20s" % name for name in peers))
    for photo, _, png, _ in photos:
        for n in COLOUR_COUNTS:
            for dither in (False, True):
                line = "%-11s %6d  %-7s" % (photo, n, "yes" if dither else "no")
                for name, command in peers.items():
                    if command is None:
                        line += " %20s" % "missing"
                        continue
                    _, _, status = runner.run(command(png, n, out, dither), os.devnull, err)
                    if status != 0:
                        with open(err) as f:
                            sys.exit("bench: %s failed on %s: %s" % (name, png, f.read().strip()))
                    mse, psnr = image_error(args, png, out)
                    quality[(photo, n, dither, name)] = (mse, psnr)
                    line += " %11.3f %7.2f dB" % (mse, psnr)
                print(line, flush=True)

    # Times on the JPEG photo, in turn, round after round: ileafconv plain and --colors 256 on
    # the JPEG, pngquant on its PNG (it reads no JPEG), ImageMagick on the JPEG, each with its
    # default dithering, into an 8-bit output where it has one.
    times = {}
    jpeg_photos = [p for p in photos if p[3] is not None]
    if jpeg_photos:
        _, _, png, jpeg = jpeg_photos[0]
        timed = {"plain": [args.program, "-q", jpeg],
                 "--colors 256": [args.program, "-q", "--colors", "256", jpeg]}
        if peers["pngquant"]:
            timed["pngquant"] = ["/usr/bin/pngquant", "--force", "--output", out, "256", png]
        if peers["ImageMagick"]:
            timed["ImageMagick"] = [real_imagemagick(), jpeg, "-colors", "256", "bmp3:" + out]
        rounds = 1 if args.smoke else 1 + COLOUR_ROUNDS
        for r in range(rounds):
            for name, command in timed.items():
                seconds, _, status = runner.run(command, os.path.join(args.workdir, "colours.out"),
                                                err)
                if status != 0:
                    sys.exit("bench: %s failed with exit status %d" % (" ".join(command), status))
                if r >= rounds - (1 if args.smoke else COLOUR_ROUNDS):
                    times.setdefault(name, []).append(seconds)
        print("\ncolour reduction times on %s, %d round%s%s: minimum s"
              % (os.path.basename(jpeg), len(times["plain"]),
                 "" if len(times["plain"]) == 1 else "s",
                 "" if args.smoke else " after a warm-up round"))
        for name, t in times.items():
            print("  %-13s %7.3f s  x plain %.3f" % (name, min(t), min(t) / min(times["plain"])))
    figures = {"quality": quality, "times": times}
    if args.smoke:
        return True, figures

    print("\ncolour-reduction targets (without dithering: MSE below ImageMagick's and Pillow's,"
          " PSNR at most 0.2 dB below pngquant's; --colors 256 at most 2 x plain and faster than"
          " pngquant and ImageMagick):")
    met = True

    def report(what, ok):
        nonlocal met
        met = met and ok
        print("  %-58s %s" % (what, "met" if ok else "NOT MET"))

    for photo, _, _, _ in photos:
        for n in COLOUR_COUNTS:
            ours = quality.get((photo, n, False, "ileafconv"))
            for name in ("ImageMagick", "Pillow"):
                theirs = quality.get((photo, n, False, name))
                report("%s %d: MSE %s < %s %s" % (
                    photo, n, "%.3f" % ours[0], name, "%.3f" % theirs[0] if theirs else "missing"),
                    theirs is not None and ours[0] < theirs[0])
            theirs = quality.get((photo, n, False, "pngquant"))
            report("%s %d: PSNR %.2f >= pngquant %s - 0.2" % (
                photo, n, ours[1], "%.2f" % theirs[1] if theirs else "missing"),
                theirs is not None and ours[1] >= theirs[1] - 0.2)
    if times:
        best = {name: min(t) for name, t in times.items()}
        report("--colors 256 / plain %.3f <= 2" % (best["--colors 256"] / best["plain"]),
               best["--colors 256"] <= 2 * best["plain"])
        for name in ("pngquant", "ImageMagick"):
            report("--colors 256 / %s %s < 1" % (
                name, "%.3f" % (best["--colors 256"] / best[name]) if name in best else "missing"),
                name in best and best["--colors 256"] < best[name])
    else:
        report("times: no JPEG photo (no bench_jpeg_writer)", False)
    return met, figures
