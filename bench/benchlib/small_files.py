# SPDX-License-Identifier: MIT
"""The small-files case: what a batch of small images costs, one process each, against the
copy floor and the grid floor."""

import os
import statistics
import sys
import time

from benchlib.images import generate, gradient, make_raster, raw_runs


SMALL_SIZES = [(32, 12), (64, 64), (256, 256)]
# Per depth, the images' generator: 2 colours, 256 colours in runs (89 in the smallest
# image, which has room for about 90 runs), and a gradient of more than 256 colours.
SMALL_DEPTHS = [(1, raw_runs(2, 16, 1)), (8, raw_runs(256, 8, 1)), (24, gradient)]
SMALL_LIMIT = 1.2  # the largest allowed ratio to the copy floor, warm and cold
# The largest image held to SMALL_LIMIT: beyond it the grid of 12 bytes a pixel alone costs
# about that much (see the grid floor's column).
SMALL_TARGET_PIXELS = 64 * 64
SMALL_ROUNDS = 100  # counted warm rounds, after one warm-up round
SMALL_COLD_ROUNDS = 3
SMALL_COLD_PAUSE = 3  # seconds: the hypervisor takes back memory left free for about 2 s


class SmallFile:
    """A program on one small file, the copy floor on the same file, for ileafconv the grid
    floor too, and the program of the baseline build if one is given."""

    def __init__(self, program, title, source, pixels):
        self.program, self.title, self.source, self.pixels = program, title, source, pixels
        self.times = {"program": [], "floor": [], "grid": [], "base": []}
        self.cold = {"program": [], "floor": []}
        self.peak = {"program": 0, "floor": 0}

    def targeted(self):
        """Whether the file is held to SMALL_LIMIT: every file for ileaf2pnm, which holds no
        grid."""
        return self.program == "ileaf2pnm" or self.pixels <= SMALL_TARGET_PIXELS


def small_subjects(runner, args):
    """ileafconv on each small image and ileaf2pnm on its raster, whose depth is checked."""
    subjects = []
    for depth, make in SMALL_DEPTHS:
        for width, height in SMALL_SIZES:
            image = generate(args.workdir, "small-%dbit" % depth,
                             "a small image at %d bit%s per pixel" % (depth, "s" * (depth > 1)),
                             make, width, height)
            raster = make_raster(image, runner, args)
            with open(raster, "rb") as f:
                made = int.from_bytes(f.read(24)[22:24], "big")
            if made != depth:
                sys.exit("bench: %s has %d bits per pixel, expected %d" % (raster, made, depth))
            title = "%d bit %dx%d" % (depth, width, height)
            subjects.append(SmallFile("ileafconv", title, image, width * height))
            subjects.append(SmallFile("ileaf2pnm", title, raster, width * height))
    return subjects


def bench_small_files(runner, args):
    """Runs every subject's program, its floor and the baseline build's program in turn, for
    a warm-up round and the counted rounds; then the cold rounds, each run after a pause."""
    subjects = small_subjects(runner, args)
    out = os.path.join(args.workdir, "small.out")
    err = os.path.join(args.workdir, "small.err")

    def run(subject, which):
        if which == "floor":
            command = [args.copy_floor, subject.source]
        elif which == "grid":
            command = [args.grid_floor, subject.source, str(subject.pixels)]
        else:
            build = args.baseline_build if which == "base" else None
            program = {"ileafconv": args.program, "ileaf2pnm": args.decoder}[subject.program]
            if build:
                program = os.path.join(build, subject.program)
            command = [program, subject.source]
        seconds, rss, status = runner.run(command, out, err)
        with open(err) as f:
            message = f.read()
        if which in ("program", "base") and subject.program == "ileafconv":
            # The progress line, whose colour count depends on the image.
            good = message.startswith("(Computing colormap...  Done.  ") and message.count(
                "\n") == 1 and message.endswith(")\n")
        else:
            good = message == ""
        if status != 0 or not good:
            sys.exit("bench: %s: exit status %d, stderr %r" % (" ".join(command), status, message))
        if which in subject.peak:
            subject.peak[which] = max(subject.peak[which], rss)
        return seconds

    kinds = ["program", "floor"] + (["base"] if args.baseline_build else [])
    rounds = 1 if args.smoke else SMALL_ROUNDS
    warmup = 0 if args.smoke else 1
    for r in range(warmup + rounds):
        for subject in subjects:
            for which in kinds + (["grid"] if subject.program == "ileafconv" else []):
                seconds = run(subject, which)
                if r >= warmup:
                    subject.times[which].append(seconds)
    if not args.smoke and not args.no_cold:
        for r in range(SMALL_COLD_ROUNDS):
            for subject in subjects:
                for which in ("program", "floor"):
                    time.sleep(SMALL_COLD_PAUSE)
                    subject.cold[which].append(run(subject, which))
            if args.verbose:
                print("  small-files cold round %d done" % r, flush=True)
    return subjects


def report_small_files(subjects, args):
    """Prints the small-files table and, unless a smoke run, its targets; returns whether
    they are met. The cold runs are too few per file for a ratio each: a program's cold
    ratio is the median of its cold runs on the files held to the target over that of the
    floor's."""
    base = bool(args.baseline_build)
    print("\nsmall files: %d round%s%s, each program and its floors in turn; warm ms = the"
          " program's minimum; x NAME = ratio of the minima (grid: the grid floor); peak RSS of"
          " the program and the floor"
          % (len(subjects[0].times["program"]), "" if args.smoke else "s",
             "" if args.smoke else " after a warm-up round"))
    head = "%-10s %-16s %8s %8s %8s" % ("program", "image", "warm ms", "x floor", "x grid")
    if base:
        head += " %8s" % "x base"
    print(head + " %9s %9s" % ("RSS KiB", "floor KiB"))
    warm = {}
    for subject in subjects:
        best = min(subject.times["program"])
        ratio = best / min(subject.times["floor"])
        if subject.targeted():
            warm.setdefault(subject.program, []).append(ratio)
        grid = ("%8.3f" % (best / min(subject.times["grid"])) if subject.times["grid"]
                else "%8s" % "-")
        line = "%-10s %-16s %8.2f %8.3f %s" % (subject.program, subject.title, 1000 * best, ratio,
                                               grid)
        if base:
            line += " %8.3f" % (best / min(subject.times["base"]))
        print(line + " %9d %9d" % (subject.peak["program"] // 1024, subject.peak["floor"] // 1024))
    cold = {}
    if subjects[0].cold["program"]:
        print("\ncold: medians over the files held to the target, %d rounds over them, each run"
              " after a %d s pause" % (SMALL_COLD_ROUNDS, SMALL_COLD_PAUSE))
        for program in warm:
            runs = [subject for subject in subjects
                    if subject.program == program and subject.targeted()]
            median = statistics.median(t for subject in runs for t in subject.cold["program"])
            floor = statistics.median(t for subject in runs for t in subject.cold["floor"])
            cold[program] = median / floor
            print("  %-10s %.2f ms, copy floor %.2f ms: x floor %.3f"
                  % (program, 1000 * median, 1000 * floor, cold[program]))
    if args.smoke:
        return True
    print("\nsmall-files targets (each program at most %.1f x the copy floor, warm on every file"
          " and cold over all, but ileafconv only up to %d pixels):"
          % (SMALL_LIMIT, SMALL_TARGET_PIXELS))
    met = True

    def report(program, what, ratio):
        nonlocal met
        if ratio is None:
            print("  %-10s %-13s not measured" % (program, what))
            return
        met = met and ratio <= SMALL_LIMIT
        print("  %-10s %-13s %.3f <= %.1f  %s" % (program, what, ratio, SMALL_LIMIT,
                                                 "met" if ratio <= SMALL_LIMIT else "NOT MET"))

    for program, ratios in warm.items():
        report(program, "warm, largest", max(ratios))
        report(program, "cold", cold.get(program))
    return met
