# SPDX-License-Identifier: MIT
"""The image cases' table and targets."""

from benchlib.cases import MIB, PIXBUF_SLACK_ROWS
from benchlib.host_cases import ENCODER_SLACK_ROWS
from benchlib.measuring import COLD_PAUSE, COLD_RUNS


def report_cases(results, names, args):
    """Prints the image cases' table, baselines names, and unless a smoke run their targets;
    returns whether they are met."""
    pairs = "%d pair%s per baseline" % (args.pairs, "" if args.pairs == 1 else "s")
    print("\n%s, %s: %s%s; warm s = the program's minimum; x NAME = ratio of the minima;"
          " cold s = median of %d runs after %d s pauses"
          % (args.program, args.decoder, pairs,
             "" if args.smoke else " after a warm-up pair", COLD_RUNS, COLD_PAUSE))
    print_table(results, names)
    return args.smoke or check_targets(results)


def print_table(results, names):
    head = "%-23s %-9s %8s" % ("case", "size", "warm s")
    for name in names:
        head += " %10s" % ("x " + name)
    head += " %8s %9s %9s" % ("cold s", "x Pil.cold", "RSS B/px")
    print(head)
    for res in results:
        line = "%-23s %-9s %8.3f" % (res["case"].name, "%dx%d" % (res["width"], res["height"]),
                                     res["best"])
        for name in names:
            peer = res["peers"].get(name)
            line += " %10s" % ("%.3f" % (res["best"] / peer) if peer else "-")
        cold, pillow_cold = res["cold"].get(res["case"].program), res["cold"].get("Pillow")
        line += " %8s" % ("%.3f" % cold if cold else "-")
        line += " %10s" % ("%.3f" % (cold / pillow_cold) if cold and pillow_cold else "-")
        line += " %9.2f" % (res["peak"] / res["pixels"])
        print(line)


def check_targets(results):
    """Prints each target of the image cases and whether it is met; returns whether all are."""
    print("\ntargets (ratio of the program's warm minimum to the baseline's, of the cold medians;"
          " peak RSS <= 12 B/px + 16 MiB for ileafconv, plus the file for PNG and JPEG,"
          " 16 MiB for ileaf2pnm; the pixbuf and %d of its rows over a 1-pixel raster's peak"
          " for gdk-pixbuf; the rows and %d rows of 12 B/px over a 1-pixel picture's peak for"
          " encode_raster):" % (PIXBUF_SLACK_ROWS, ENCODER_SLACK_ROWS))
    met = True

    def report(name, what, limit, ratio):
        nonlocal met
        if ratio is None:
            print("  %-23s x %-11s <= %.2f  not measured" % (name, what, limit))
            return
        met = met and ratio <= limit
        print("  %-23s x %-11s <= %.2f  %.3f  %s"
              % (name, what, limit, ratio, "met" if ratio <= limit else "NOT MET"))

    for res in results:
        case = res["case"]
        for name, limit in case.limits.items():
            if limit is not None:
                peer = res["peers"].get(name)
                report(case.name, name, limit, res["best"] / peer if peer else None)
        if case.cold_limit is not None:
            cold, pillow_cold = res["cold"].get(case.program), res["cold"].get("Pillow")
            report(case.name, "Pillow cold", case.cold_limit,
                   cold / pillow_cold if cold and pillow_cold else None)
        if hasattr(case, "memory_target"):
            added, most = case.memory_target()
            ok = added <= most
            met = met and ok
            print("  %-23s the write adds %.1f MiB to the peak <= %.1f MiB  %s"
                  % (case.name, added / MIB, most / MIB, "met" if ok else "NOT MET"))
        budget = case.budget(res)
        if budget is None:
            continue
        ok = res["peak"] <= budget
        met = met and ok
        print("  %-23s peak RSS %.1f MiB <= %.1f MiB  %s" % (case.name, res["peak"] / MIB,
                                                               budget / MIB,
                                                               "met" if ok else "NOT MET"))
    return met
