# SPDX-License-Identifier: MIT
"""The web case: the WebAssembly module (make web's build/web/) on the true-colour photo of the
host cases, 6000x4000: convert of its PPM in Node and encode of its RGBA pixels in headless
Chromium (through puppeteer-core), each against native ileafconv converting the PPM, and
Chromium's own PNG encoder (OffscreenCanvas.convertToBlob) on the same pixels; then the
8000x6000 PPM of raw-256 converted in Chromium. bench/web_bench.mjs runs the rounds, each
subject in turn, a warm-up round first; every raster must be ileafconv's. The figures are
the warm minima, their ratios, and the page's files' total size."""

import json
import os
import shutil
import subprocess
import sys

from benchlib import ROOT
from benchlib.cases import encode_case, make_image
from benchlib.host_cases import PHOTO_TRUE
from benchlib.images import make_raster

NATIVE_LIMIT = 2.0  # the most that convert in Node and encode in Chromium may take, x native
PNG_LIMIT = 1.0  # encode in Chromium against the browser's PNG encoder: faster
PAGE_BYTES_LIMIT = 1000000  # the page's files together


def web_tools(args):
    """Why the web case cannot run, or None when it can."""
    if not os.path.exists(os.path.join(args.web, "ileafconv.mjs")):
        return "no %s/ileafconv.mjs (make web)" % args.web
    if not shutil.which("node"):
        return "no node"
    if not os.path.isdir(os.path.join(ROOT, "web", "node_modules", "puppeteer-core")):
        return "no puppeteer-core in web/node_modules (make web installs it)"
    if not shutil.which(args.chromium):
        return "no %s" % args.chromium
    return None


def page_bytes(web):
    return sum(os.path.getsize(os.path.join(web, name)) for name in os.listdir(web)
               if os.path.isfile(os.path.join(web, name)))


def bench_web(runner, args):
    """Runs the web case; returns its figures, or None when it cannot run (said why)."""
    missing = web_tools(args)
    if missing:
        print("web case: skipped (%s); its targets are NOT MET" % missing)
        return None
    ppm, _, raster, width, height = PHOTO_TRUE.files(runner, args)
    large, large_width, large_height = make_image(encode_case("raw-256"), args.workdir, args.smoke)
    large_raster = make_raster(large, runner, args)
    command = ["node", os.path.join(ROOT, "bench", "web_bench.mjs"), "--web", args.web,
               "--measure", args.measure, "--program", args.program, "--ppm", ppm,
               "--raster", raster, "--large-ppm", large, "--large-raster", large_raster,
               "--rounds", str(args.pairs), "--packages", os.path.join(ROOT, "web"),
               "--chromium", shutil.which(args.chromium)]
    ran = subprocess.run(command, capture_output=True, text=True)
    if ran.returncode != 0:
        sys.exit("bench: %s failed: %s" % (" ".join(command), ran.stderr.strip()))
    times = json.loads(ran.stdout)
    return {
        "width": width, "height": height, "large_width": large_width,
        "large_height": large_height, "rounds": args.pairs, "chromium": times["chromium"],
        "best": {name: min(times[name]) for name in ("native", "node", "encode", "png")},
        "large": times["large"], "page_bytes": page_bytes(args.web),
    }


def report_web(figures, args):
    """Prints the web case's figures; returns whether its targets are met."""
    if figures is None:
        return False
    best = figures["best"]
    print("\nweb: the WebAssembly module on the %dx%d photo (%s), %d round%s after a warm-up;"
          " warm minima" % (figures["width"], figures["height"], figures["chromium"],
                            figures["rounds"], "" if figures["rounds"] == 1 else "s"))
    rows = [
        ("native ileafconv PPM", best["native"], None, None),
        ("convert PPM in Node", best["node"], best["node"] / best["native"], NATIVE_LIMIT),
        ("encode RGBA in Chromium", best["encode"], best["encode"] / best["native"],
         NATIVE_LIMIT),
        ("Chromium's PNG encoder", best["png"], None, None),
    ]
    met = True
    for title, seconds, ratio, limit in rows:
        line = "  %-26s %8.3f s" % (title, seconds)
        if ratio is not None:
            ok = ratio <= limit
            met = met and ok
            line += "  %5.2f x native (target <= %.1f: %s)" % (ratio, limit,
                                                               "met" if ok else "NOT MET")
        print(line)
    png_ratio = best["encode"] / best["png"]
    png_met = png_ratio < PNG_LIMIT
    print("  encode / Chromium's PNG encoder: %.2f (target < %.1f: %s)"
          % (png_ratio, PNG_LIMIT, "met" if png_met else "NOT MET"))
    print("  convert of the %dx%d PPM in Chromium: %.3f s, ileafconv's raster"
          % (figures["large_width"], figures["large_height"], figures["large"]))
    pages_met = figures["page_bytes"] < PAGE_BYTES_LIMIT
    print("  the page's files in %s: %d bytes (target < %d: %s)"
          % (args.web, figures["page_bytes"], PAGE_BYTES_LIMIT, "met" if pages_met else "NOT MET"))
    return met and png_met and pages_met
