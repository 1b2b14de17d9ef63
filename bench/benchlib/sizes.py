# SPDX-License-Identifier: MIT
"""The sizes case: the PPM case raw-256 at a few sizes, from 0.75 to 48 megapixels, each in
turn with the design floor, dd and the peers, to show how the time grows with the image."""

from benchlib.cases import Case, encode_case
from benchlib.measuring import bench_case

SOURCE = "raw-256"
SIZES = [(1000, 750), (2000, 1500), (4000, 3000), (8000, 6000)]
# The smallest size at which the smoke run's images still hold all 256 colours, and up.
SMOKE_SIZES = [(64, 48), (96, 72), (128, 96), (256, 192)]


def size_cases():
    """SOURCE's case at each size: the same images (the size is part of the file's name), no
    targets."""
    source = encode_case(SOURCE)
    return [Case(source.name, source.title, source.make, size, smoke_size, source.colours, None)
            for size, smoke_size in zip(SIZES, SMOKE_SIZES)]


def bench_sizes(runner, args, baselines):
    """Times every size as an image case without cold runs; returns the figures of each."""
    return [bench_case(case, runner, args, baselines, cold_runs=False) for case in size_cases()]


def report_sizes(results, args):
    """Prints the warm minima of the program and its baselines at each size."""
    names = list(dict.fromkeys(name for res in results for name in res["peers"]))
    print("\nsizes: %s at %d sizes, %d pair%s per baseline; warm minima in s"
          % (SOURCE, len(results), args.pairs, "" if args.pairs == 1 else "s"))
    print("%-11s %6s %10s" % ("size", "Mpx", "ileafconv") + "".join(
        " %10s" % name for name in names))
    for res in results:
        line = "%-11s %6.2f %10.3f" % ("%dx%d" % (res["width"], res["height"]),
                                       res["pixels"] / 1e6, res["best"])
        for name in names:
            peer = res["peers"].get(name)
            line += " %10s" % ("%.3f" % peer if peer else "-")
        print(line)
