# SPDX-License-Identifier: MIT
"""Timed runs: one run of a command through bench_measure, and an image case's program in turn
with each baseline, warm and cold."""

import os
import statistics
import subprocess
import sys
import time


def printed_time(path):
    """The seconds that a program that times itself printed first on its standard output."""
    with open(path) as f:
        return float(f.read().split()[0])


class Runner:
    def __init__(self, measure, workdir):
        self.measure, self.workdir = measure, workdir

    def run(self, command, stdout=os.devnull, stderr=os.devnull):
        """(seconds, peak resident bytes, exit status) of one run of command."""
        result = subprocess.run([self.measure, stdout, stderr] + command,
                                capture_output=True, text=True)
        if result.returncode != 0:
            sys.exit("bench: %s failed: %s" % (self.measure, result.stderr.strip()))
        seconds, rss, status = result.stdout.split()
        return float(seconds), int(rss), int(status)


COLD_PAUSE = 4  # seconds before each cold run
COLD_RUNS = 5


def bench_case(case, runner, args, baselines, cold_runs=True):
    """Runs case's program in turn with each baseline it wants, a warm-up pair and the counted
    pairs, then (if cold_runs and the case has cold runs, unless a smoke run or --no-cold) the
    cold runs; returns the figures."""
    image, width, height, program = case.subject(runner, args)
    pixels = width * height
    baselines = {name: command for name, command in baselines.items() if case.wants(name)}
    # Into a file, as the program's: the base build's program writes as much as the program.
    peer_out = os.path.join(args.workdir, "peer.out")
    peer_err = os.path.join(args.workdir, "peer.err")

    def peer(name, command):
        """The peer's time, or None when it fails on this image."""
        seconds, _, status = runner.run(command(case, image, width, height), peer_out, peer_err)
        if status == 0:
            # A host case's peer times its own work, which leaves out reading its picture.
            return printed_time(peer_out) if name in getattr(case, "timed_peers", ()) else seconds
        with open(peer_err) as f:
            why = f.read().strip().splitlines()
        print("  %s failed on %s (exit status %d%s): left out"
              % (name, case.name, status, ": " + why[-1] if why else ""))
        return None

    times, best, peak = [], {}, 0
    warmup = 0 if args.smoke else 1
    for name, command in baselines.items():
        peer_times = []
        for r in range(warmup + args.pairs):
            seconds, rss = program()
            peer_seconds = peer(name, command)
            if peer_seconds is None:
                break
            if args.verbose:
                print("  %-14s %-8s %s: %s %.3f s, %s %.3f s"
                      % (case.name, name, "warm-up" if r < warmup else "pair %d" % (r - warmup),
                         case.program, seconds, name, peer_seconds), flush=True)
            if r >= warmup:
                times.append(seconds)
                peer_times.append(peer_seconds)
                peak = max(peak, rss)
        else:
            best[name] = min(peer_times)
    if not times:
        sys.exit("bench: no baseline ran on %s" % image)

    cold = {}
    if cold_runs and getattr(case, "cold_runs", True) and not args.smoke and not args.no_cold:
        cold_commands = {case.program: lambda: program()[0]}
        if "Pillow" in baselines:
            cold_commands["Pillow"] = lambda: peer("Pillow", baselines["Pillow"])
        runs = {name: [] for name in cold_commands}
        for r in range(COLD_RUNS):
            for name, run in cold_commands.items():
                time.sleep(COLD_PAUSE)
                seconds = run()
                if seconds is not None:
                    runs[name].append(seconds)
                if args.verbose and seconds is not None:
                    print("  %-14s cold %s %d: %.3f s" % (case.name, name, r, seconds),
                          flush=True)
        cold = {name: statistics.median(t) for name, t in runs.items() if len(t) == COLD_RUNS}
    return {
        "case": case, "width": width, "height": height, "pixels": pixels,
        "input_bytes": os.path.getsize(image),
        "best": min(times), "peers": best, "cold": cold, "peak": peak,
    }
