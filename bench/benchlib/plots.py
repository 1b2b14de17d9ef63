# SPDX-License-Identifier: MIT
"""The bench's plots, SVG files drawn with matplotlib (Debian's python3-matplotlib) from the
figures that bench/run saves as JSON: the time of each case against its floors and peers, the
time as the image grows, and the colour reduction's error against the peers'.

bench/run calls draw(); the drawing itself runs as `python3 plots.py FIGURES.json DIRECTORY`
in an interpreter that has matplotlib, which need not be the one running the bench. The SVG
files keep their text as text and carry no date, creator or random ids, so that a rerun with
the same figures writes the same bytes."""

import json
import os
import subprocess
import sys

# How each series is named in the plots, in the order they are drawn.
LABELS = {
    "program": "this build",
    "floor": "design floor",
    "decode": "decode floor",
    "dd": "dd (I/O floor)",
    "pixbuf-png": "gdk-pixbuf's PNG loader",
    "Pillow": "Pillow",
    "convert": "ImageMagick",
    "pipeline": "convert | ileafconv",
    "base": "baseline build",
    "host-png": "the host's PNG",
    "host-raw": "the host's PPM (BMP for gdk-pixbuf)",
    "ileafconv": "ileafconv on the PPM",
}
QUANTIZERS = ("ileafconv", "ImageMagick", "Pillow", "pngquant")


def plotting_python():
    """An interpreter with matplotlib: the one running the bench, or Debian's."""
    for python in (sys.executable, "/usr/bin/python3"):
        if python and os.access(python, os.X_OK) and subprocess.run(
                [python, "-c", "import matplotlib"], capture_output=True).returncode == 0:
            return python
    return None


def image_figures(res):
    """What the plots take of an image case's results."""
    return {"name": res["case"].name, "program": res["case"].program, "width": res["width"],
            "height": res["height"], "best": res["best"], "peers": res["peers"]}


def save_figures(path, results, sizes, colours):
    """Saves as JSON the figures that the plots take: the image cases' and the sizes' results
    and the colour reduction's figures (None when it did not run)."""
    quality = colours["quality"] if colours else {}
    figures = {
        "cases": [image_figures(res) for res in results],
        "sizes": [image_figures(res) for res in sizes],
        "colours": colours and {
            "quality": [{"photo": photo, "colours": n, "dither": dither, "quantizer": name,
                         "mse": mse, "psnr": psnr}
                        for (photo, n, dither, name), (mse, psnr) in quality.items()],
            "times": {name: min(t) for name, t in colours["times"].items()}},
    }
    with open(path, "w") as f:
        json.dump(figures, f, indent=1)


def draw(figures_path, directory):
    """Draws the plots of the figures saved in figures_path into directory; prints where they
    went, or that they are skipped when no interpreter has matplotlib."""
    python = plotting_python()
    if python is None:
        print("plots: skipped (no matplotlib; apt-get install python3-matplotlib)")
        return
    os.makedirs(directory, exist_ok=True)
    if subprocess.run([python, os.path.abspath(__file__), figures_path, directory]).returncode:
        sys.exit("bench: drawing the plots of %s failed" % figures_path)


# The colours of the series beyond matplotlib's ten (C0 to C9).
MORE_COLOURS = ("black", "goldenrod")


def series_colour(name):
    index = list(LABELS).index(name)
    return "C%d" % index if index < 10 else MORE_COLOURS[index - 10]


def plot_cases(plt, cases):
    """Per case, the program's warm minimum and each baseline's, in seconds on a log scale."""
    fig, ax = plt.subplots(figsize=(7, 0.22 * sum(len(c["peers"]) + 2 for c in cases) + 1))
    y, ticks, labelled = 0.0, [], set()
    for case in cases:
        series = ["program"] + [name for name in LABELS if name in case["peers"]]
        times = [case["best"]] + [case["peers"][name] for name in series[1:]]
        top = y
        for name, seconds in zip(series, times):
            label = None if name in labelled else LABELS[name]
            labelled.add(name)
            ax.barh(y, seconds, height=0.8, color=series_colour(name), label=label)
            y += 1
        ticks.append(((top + y - 1) / 2, "%s\n%s" % (case["name"], case["program"])))
        y += 1
    ax.set_yticks([t for t, _ in ticks], [name for _, name in ticks])
    ax.invert_yaxis()
    ax.set_xscale("log")
    ax.set_xlabel("warm minimum, s (log scale; shorter is faster)")
    ax.set_title("Each case's program against its floors and peers")
    ax.legend(loc="lower right", fontsize="small")
    return fig


def plot_sizes(plt, sizes):
    """The program's and the baselines' warm minima against the image's size, log-log."""
    fig, ax = plt.subplots(figsize=(6, 4))
    megapixels = [s["width"] * s["height"] / 1e6 for s in sizes]
    ax.plot(megapixels, [s["best"] for s in sizes], "o-", color=series_colour("program"),
            label="ileafconv")
    for name in LABELS:
        points = [(mp, s["peers"][name]) for mp, s in zip(megapixels, sizes) if name in s["peers"]]
        if points:
            ax.plot(*zip(*points), "s--", color=series_colour(name), label=LABELS[name])
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xticks(megapixels, ["%dx%d\n%.3g Mpx" % (s["width"], s["height"], mp)
                               for s, mp in zip(sizes, megapixels)])
    ax.minorticks_off()
    ax.set_ylabel("warm minimum, s (log scale)")
    ax.set_title("%s as the image grows" % sizes[0]["name"])
    ax.legend(fontsize="small")
    ax.grid(True, which="major", alpha=0.3)
    return fig


def plot_colours(plt, colours):
    """PSNR of each quantizer on each photo and colour count, without dithering and with."""
    quality = colours["quality"]
    photos = list(dict.fromkeys(q["photo"] for q in quality))
    counts = list(dict.fromkeys(q["colours"] for q in quality))
    present = [name for name in QUANTIZERS if any(q["quantizer"] == name for q in quality)]
    groups = [(photo, n) for photo in photos for n in counts]
    fig, axes = plt.subplots(1, 2, figsize=(9, 4), sharey=True, layout="constrained")
    step = 0.6 / max(len(present) - 1, 1)
    for ax, dither in zip(axes, (False, True)):
        for k, name in enumerate(present):
            values = {(q["photo"], q["colours"]): q["psnr"] for q in quality
                      if q["quantizer"] == name and q["dither"] == dither}
            points = [(i - 0.3 + k * step, values[g]) for i, g in enumerate(groups) if g in values]
            ax.plot(*zip(*points), "o" if name == "ileafconv" else "s", linestyle="none",
                    color="C%d" % QUANTIZERS.index(name), label=name)
        ax.set_xticks(range(len(groups)),
                      ["%s\n%d" % (photo.replace("-", " "), n) for photo, n in groups],
                      fontsize="small")
        ax.set_xlabel("photo and colours")
        ax.set_title("dithered" if dither else "without dithering")
        ax.grid(True, axis="y", alpha=0.3)
    axes[0].set_ylabel("PSNR against the original, dB (higher: less error)")
    axes[1].legend(fontsize="small", loc="upper right")
    missing = [name for name in QUANTIZERS if name not in present]
    fig.suptitle("Colour reduction: ileafconv --colors N against the peers"
                 + (" (not installed where measured: %s)" % ", ".join(missing)
                    if missing else ""))
    return fig


def main():
    figures_path, directory = sys.argv[1:]
    import matplotlib
    matplotlib.use("svg")
    import matplotlib.pyplot as plt
    plt.rcParams.update({"svg.fonttype": "none", "svg.hashsalt": "tollax-bench",
                         "font.size": 9, "axes.spines.top": False, "axes.spines.right": False})
    with open(figures_path) as f:
        figures = json.load(f)
    drawn = []
    for name, plot, data in (("cases.svg", plot_cases, figures.get("cases")),
                             ("sizes.svg", plot_sizes, figures.get("sizes")),
                             ("colours.svg", plot_colours, figures.get("colours"))):
        if not data or (name == "colours.svg" and not data["quality"]):
            continue
        fig = plot(plt, data)
        path = os.path.join(directory, name)
        fig.savefig(path, format="svg", bbox_inches="tight",
                    metadata={"Date": None, "Creator": None})
        plt.close(fig)
        with open(path) as f:
            declaration, rest = f.read().split("\n", 1)
        with open(path, "w") as f:
            f.write(declaration + "\n<!-- SPDX-License-Identifier: MIT -->\n" + rest)
        drawn.append(path)
    print("plots: %s" % (", ".join(drawn) if drawn else "none (no figures to draw)"))


if __name__ == "__main__":
    main()
