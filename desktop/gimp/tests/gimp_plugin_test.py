#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The GIMP plug-in in GIMP itself: gimp-console-2.10 in batch, with Script-Fu, and the plug-in
from the build tree in a scratch GIMP2_DIRECTORY (nothing is installed on the machine).

usage: gimp_plugin_test.py PLUG_INS_DIR ILEAFCONV ILEAF2PNM [--sanitized]

One GIMP run, many batch commands (each one stands alone: Script-Fu keeps nothing between
them, and a failed one does not stop the next):
- rasters of 1, 8 and 24 bits per pixel, made by ileafconv from PNM images made here, open as
  INDEXED (2 and the raster's colour count of colours) and RGB images; GIMP's PNG export of
  each, read back by ileafconv (through tollax's PNG module), gives the raster again, so the
  pixels are ileaf2pnm's; a raster named without .leaf is found by its signature, and the
  thumbnail procedure gives the raster's size;
- broken rasters fail to open with ileaf2pnm's one-line message for them, and no crash; a
  raster of 65535 x 65535 pixels is refused at its header, GIMP's data limited to 2 GiB
  (RLIMIT_DATA; not with --sanitized, whose shadow memory the limit would refuse);
- a table of images (RGB, grey and indexed, with and without alpha, bilevel, 16-bit) exported
  through gimp-file-save and through file-leaf-save with colours and dithering give the bytes
  that ileafconv writes for GIMP's PNG export of the same drawable;
- the choices of the last export are remembered (the procedure's data), and taken by a call
  with the last values and by an interactive one, which has no dialog without a display;
- a write that fails (/dev/full, and a full tmpfs where a mount namespace can be made) fails
  the export with the reason and leaves no file; bad arguments are refused.
Exits 77 (CTest's skip) when gimp-console-2.10 is not installed.
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
DATA_LIMIT = 2 << 30  # GIMP's data segment, bytes
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def pnm(kind, width, height, maxval, pixel):
    """A PNM image (P4, P5 or P6) of pixel(x, y): a bit, a grey sample or an (r, g, b)."""
    if kind == "P4":
        rows = bytearray()
        for y in range(height):
            row = bytearray((width + 7) // 8)
            for x in range(width):
                if pixel(x, y):
                    row[x // 8] |= 0x80 >> (x % 8)
            rows += row
        return b"P4\n%d %d\n" % (width, height) + bytes(rows)
    samples = bytearray()
    for y in range(height):
        for x in range(width):
            value = pixel(x, y)
            samples += bytes(value if kind == "P6" else (value,))
    return b"%s\n%d %d\n%d\n" % (kind.encode(), width, height, maxval) + bytes(samples)


PALETTE = [(255, 255, 255), (200, 30, 40), (20, 160, 60), (10, 20, 180), (250, 220, 0),
           (90, 90, 90), (0, 0, 0)]
SOURCES = {
    # name: (PNM image, the raster's bits per pixel)
    "bilevel": (pnm("P4", 37, 9, 1, lambda x, y: (x * y + x) % 3 == 0), 1),
    "palette": (pnm("P6", 29, 11, 255, lambda x, y: PALETTE[(x // 3 + y) % 7]), 8),
    "photo": (pnm("P6", 64, 40, 255,
                  lambda x, y: (x * 4, y * 6, (x * y * 3 + 40) % 256)), 24),
}

# Images to export, each made in GIMP from a duplicate of an opened raster (img, its drawable d)
# by the Script-Fu given, and the (colors, dither) of file-leaf-save beside gimp-file-save's
# export, which keeps every colour.
REDUCTIONS = [(0, 1), (16, 0), (16, 1), (2, 1), (256, 0)]
EXPORTED = {
    "rgb": ("photo", "", REDUCTIONS),
    "rgb-alpha": ("photo", "(gimp-layer-add-alpha d) (clear-part img d)", [(16, 1), (2, 0)]),
    "grey": ("photo", "(gimp-image-convert-grayscale img)", [(16, 1)]),
    "grey-alpha": ("photo", "(gimp-image-convert-grayscale img) (gimp-layer-add-alpha d) "
                            "(clear-part img d)", []),
    "indexed": ("palette", "", [(4, 0)]),
    "indexed-alpha": ("palette", "(gimp-layer-add-alpha d) (gimp-image-select-rectangle img "
                                 "CHANNEL-OP-REPLACE 4 2 9 5) (gimp-drawable-edit-clear d) "
                                 "(gimp-selection-none img)", []),
    "bilevel": ("bilevel", "", []),
    "rgb-16-bit": ("photo", "(gimp-image-convert-precision img PRECISION-U16-GAMMA)", [(16, 0)]),
}

# Script-Fu that every batch command starts with: Script-Fu keeps nothing between them.
PRELUDE = """
(define (say . parts) (gimp-message (apply string-append parts)))
(define (n x) (number->string x))
(define (open f) (car (gimp-file-load RUN-NONINTERACTIVE f f)))
(define (drawable img) (car (gimp-image-get-active-drawable img)))
(define (png img d f) (file-png-save-defaults RUN-NONINTERACTIVE img d f f))
(define (clear-part img d)
  (gimp-image-select-rectangle img CHANNEL-OP-REPLACE 10 5 30 12)
  (gimp-drawable-edit-clear d)
  (gimp-image-select-rectangle img CHANNEL-OP-REPLACE 20 8 30 20)
  (gimp-context-set-opacity 40)
  (gimp-context-set-foreground '(250 120 30))
  (gimp-drawable-edit-fill d FILL-FOREGROUND)
  (gimp-context-set-opacity 100)
  (gimp-selection-none img))
"""


def scheme_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def batch(expression):
    return "(begin " + PRELUDE + expression + ")"


def ileafconv(program, image, choice=(0, 1)):
    colours, dither = choice
    options = []
    if colours:
        options = ["--colors", str(colours)] + ([] if dither else ["--no-dither"])
    return subprocess.run([program, *options, image], capture_output=True, check=True).stdout


def read_file(path):
    """The bytes of the file, or None when there is none."""
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def reader_message(ileaf2pnm, raster):
    """ileaf2pnm's one-line message for a broken raster, after "ileaf2pnm: <file>: "."""
    run = subprocess.run([ileaf2pnm, raster], capture_output=True)
    assert run.returncode != 0, raster
    line = run.stderr.decode().strip()
    return line.split(": ", 2)[2]


def broken_rasters(good_8bit, good_24bit):
    """name: the bytes of a broken raster (each fails at a different check)."""
    wrong_index = bytearray(good_8bit)
    wrong_index[31 + 768 + 5] = 250
    wrong_depth = bytearray(good_24bit)
    wrong_depth[22:24] = (0, 16)
    return {
        "signature.leaf": b"Not a raster" + bytes(60),
        "cut-in-palette.leaf": good_8bit[:400],
        "cut-in-rows.leaf": good_24bit[:len(good_24bit) - 100],
        "colour-index.leaf": bytes(wrong_index),
        "depth.leaf": bytes(wrong_depth),
    }


def main():
    if shutil.which("gimp-console-2.10") is None:
        print("SKIP: gimp-console-2.10 is not installed (Debian's gimp)")
        return SKIP
    plug_ins, ileafconv_program, ileaf2pnm = (os.path.abspath(a) for a in sys.argv[1:4])
    sanitized = sys.argv[4:] == ["--sanitized"]
    work = tempfile.mkdtemp(prefix="gimp-plugin-test-")
    try:
        return run_checks(work, plug_ins, ileafconv_program, ileaf2pnm, sanitized)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_checks(work, plug_ins, ileafconv_program, ileaf2pnm, sanitized):
    gimp_dir = os.path.join(work, "gimp")
    os.makedirs(os.path.join(gimp_dir, "plug-ins"))
    for folder in ("brushes", "gradients", "patterns", "palettes", "tool-presets"):
        os.makedirs(os.path.join(gimp_dir, folder))
    shutil.copytree(os.path.join(plug_ins, "file-leaf"),
                    os.path.join(gimp_dir, "plug-ins", "file-leaf"), symlinks=True)
    out = os.path.join(work, "out")
    os.makedirs(out)

    rasters = {}
    for name, (image, bits) in SOURCES.items():
        source = os.path.join(work, name + ".pnm")
        with open(source, "wb") as f:
            f.write(image)
        rasters[name] = ileafconv(ileafconv_program, source)
        check(rasters[name][22:24] == bytes((0, bits)), f"{name}: a {bits}-bit raster")
        with open(os.path.join(work, name + ".leaf"), "wb") as f:
            f.write(rasters[name])
    with open(os.path.join(work, "found-by-signature.dat"), "wb") as f:
        f.write(rasters["palette"])

    # Each plug-in call starts a process (about a quarter of a second): the images are opened
    # once and duplicated in GIMP for the exports, and one batch command makes many calls,
    # each failure caught (GIMP prints a procedure's error message itself).
    def path(name):
        return scheme_string(os.path.join(work, name))

    def output(name):
        return scheme_string(os.path.join(out, name))

    exports = []
    for tag, (source, making, choices) in EXPORTED.items():
        saves = " ".join(f"(file-leaf-save RUN-NONINTERACTIVE img d {output(f'{tag}-{c}-{t}.leaf')}"
                         f" \"x\" {c} {t})" for c, t in choices)
        exports.append(f"""
  (catch (say "failed to export {tag}")
    (let* ((img (car (gimp-image-duplicate {source}))) (d (drawable img)))
      {making}
      (png img d {output(tag + ".png")})
      (gimp-file-save RUN-NONINTERACTIVE img d {output(tag + "-file-save.leaf")} "x")
      {saves}
      (say "exported {tag}")))""")
    opening = " ".join(f"""
  (say "open {tag} type " (n (car (gimp-image-base-type {tag})))
       " colours " (n (/ (car (gimp-image-get-colormap {tag})) 3))
       " size " (n (car (gimp-image-width {tag}))) "x" (n (car (gimp-image-height {tag}))))"""
                       for tag in ("bilevel", "palette", "photo", "signature"))
    commands = [batch(f"""
(let* ((bilevel (open {path("bilevel.leaf")})) (palette (open {path("palette.leaf")}))
       (photo (open {path("photo.leaf")})) (signature (open {path("found-by-signature.dat")})))
  {opening}
  {"".join(exports)}
  (file-leaf-save RUN-NONINTERACTIVE photo (drawable photo) {output("kept.leaf")} "x" 16 0)
  (file-leaf-save RUN-WITH-LAST-VALS photo (drawable photo) {output("kept-last.leaf")} "x" 0 1)
  (file-leaf-save RUN-INTERACTIVE photo (drawable photo) {output("kept-asked.leaf")} "x" 0 1)
  (say "remembered " (apply string-append (map (lambda (b) (string-append (n b) ","))
                (vector->list (cadr (gimp-procedural-db-get-data "file-leaf-save")))))))""")]
    commands.append(batch(f"""
(let ((r (file-leaf-load-thumb {path("photo.leaf")} 128)))
  (say "thumbnail size " (n (cadr r)) "x" (n (caddr r))))"""))

    broken = broken_rasters(rasters["palette"], rasters["photo"])
    loads = []
    for name, data in broken.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
        loads.append(f"(catch (say \"refused {name}\") (open {path(name)}))")
    # The header of a raster of 65535 x 65535 pixels at 24 bits (12 GiB as GIMP holds it), and
    # one row's bytes; the memory ceiling is 2 GiB, or less in a smaller control group.
    huge = bytearray(rasters["photo"][:31])
    huge[18:22] = bytes((255, 255, 255, 255))
    with open(os.path.join(work, "huge.leaf"), "wb") as f:
        f.write(bytes(huge) + bytes(3 * 65536))
    if not sanitized:
        loads.append(f"(catch (say \"refused huge.leaf\") (open {path('huge.leaf')}))")
    commands.append(batch(" ".join(loads)))

    tiny = os.path.join(work, "tiny")
    os.makedirs(tiny)
    failing_saves = ["/dev/full", os.path.join(work, "no-such-directory", "x.leaf"),
                     os.path.join(tiny, "big.leaf")]
    saves = " ".join(f"""
  (catch (say "failed to write {target}")
    (file-leaf-save RUN-NONINTERACTIVE img d {scheme_string(target)} "x" 0 1))"""
                     for target in failing_saves)
    refused = " ".join(f"""
  (catch (say "refused {colours} {dither}")
    (file-leaf-save RUN-NONINTERACTIVE img d {output("refused.leaf")} "x" {colours} {dither}))"""
                       for colours, dither in ((1, 1), (16, 2)))
    # 640 x 400 at 24 bits: 768000 bytes, beyond the tmpfs's 64 KiB.
    commands.append(batch(f"""
(let* ((img (open {path("photo.leaf")})) (d (drawable img)))
  (gimp-image-scale img 640 400)
  {saves}
  {refused})"""))

    arguments = ["gimp-console-2.10", "-i", "-d", "-f", "--no-shm"]
    for command in commands:
        arguments += ["-b", command]
    arguments += ["-b", "(gimp-quit 0)"]
    environment = dict(os.environ, GIMP2_DIRECTORY=gimp_dir, LC_ALL="C.UTF-8",
                       ASAN_OPTIONS="detect_leaks=0")
    environment.pop("DISPLAY", None)

    # The tmpfs of 64 KiB, in a mount namespace of GIMP's own where one can be made, holds a
    # raster that the failed export must leave as it was.
    keep = os.path.join(tiny, "keep.leaf")
    listing = os.path.join(work, "tiny-listing")
    tmpfs = subprocess.run(["unshare", "-m", "sh", "-c",
                            f"mount -t tmpfs -o size=64k tmpfs '{tiny}'"],
                           capture_output=True).returncode == 0
    if tmpfs:
        shell = (f"mount -t tmpfs -o size=64k tmpfs '{tiny}' && "
                 f"head -c 1000 '{os.path.join(work, 'photo.leaf')}' > '{keep}' && "
                 '"$@"; status=$?; '
                 f"ls -a '{tiny}' > '{listing}'; cmp -s '{keep}' '{os.path.join(work, 'photo.leaf')}' "
                 f"-n 1000 && echo kept >> '{listing}'; exit $status")
        arguments = ["unshare", "-m", "sh", "-c", shell, "sh"] + arguments
    else:
        print("the full tmpfs case is left out: no mount namespace can be made here "
              "(/dev/full is still checked)")

    def limit_data():
        if not sanitized:
            resource.setrlimit(resource.RLIMIT_DATA, (DATA_LIMIT, DATA_LIMIT))

    started = time.monotonic()
    run = subprocess.run(arguments, cwd=work, env=environment, capture_output=True, timeout=300,
                         preexec_fn=limit_data)
    elapsed = time.monotonic() - started
    log = run.stdout.decode(errors="replace") + run.stderr.decode(errors="replace")
    print(f"gimp-console ran {len(commands)} batch commands in {elapsed:.1f} s")
    check(run.returncode == 0, f"gimp-console exits with 0, not {run.returncode}")
    check("crashed" not in log, "no plug-in crashed")

    # Opening: the PNG exports of the opened images, unchanged, hold their pixels.
    expected_open = {"bilevel": (2, 2, "bilevel"), "palette": (2, len(PALETTE), "indexed"),
                     "photo": (0, 0, "rgb"), "signature": (2, len(PALETTE), None)}
    for tag, (image_type, colours, export) in expected_open.items():
        source = "palette" if tag == "signature" else tag
        width, height = (int.from_bytes(rasters[source][i:i + 2], "big") for i in (18, 20))
        line = f"open {tag} type {image_type} colours {colours} size {width}x{height}"
        check(line in log, f"opening {tag}: '{line}'")
        if export:
            png = os.path.join(out, export + ".png")
            check(os.path.exists(png) and ileafconv(ileafconv_program, png) == rasters[source],
                  f"opening {tag}: the pixels are the raster's")
    check("thumbnail size 64x40" in log, "the thumbnail procedure gives the raster's size")
    for name, raster in rasters.items():
        check(read_file(os.path.join(work, name + ".leaf")) == raster,
              f"{name}.leaf is as it was after opening and exporting")

    for name in broken:
        message = reader_message(ileaf2pnm, os.path.join(work, name))
        check(f"refused {name}" in log and
              f"procedure 'gimp-file-load':\n{message}\n" in log,
              f"{name} fails to open with '{message}'")

    if sanitized:
        print("the huge raster is left out: the sanitizers' shadow memory needs more than "
              "GIMP's data may be limited to")
    else:
        check("refused huge.leaf" in log and
              "procedure 'gimp-file-load':\nthe image is 65535 x 65535 pixels, which need "
              "12.0 GiB of memory: more than the " in log,
              "a raster beyond the memory GIMP may use is refused at its header")

    for tag, (_, _, reductions) in EXPORTED.items():
        check(f"exported {tag}" in log, f"{tag}: exported")
        png = os.path.join(out, tag + ".png")
        if not os.path.exists(png):
            continue
        for suffix, choice in [("file-save", (0, 1))] + [(f"{c}-{t}", (c, t))
                                                         for c, t in reductions]:
            check(read_file(os.path.join(out, f"{tag}-{suffix}.leaf")) ==
                  ileafconv(ileafconv_program, png, choice),
                  f"{tag} exported {suffix}: ileafconv's bytes")
    for tag in ("rgb-alpha", "rgb-16-bit"):
        check(ileafconv(ileafconv_program, os.path.join(out, tag + ".png"))[22:24] == b"\0\x18",
              f"{tag}: a 24-bit raster (its export is not a smaller case)")

    check("remembered 16,0,0,0,0,0,0,0,16,0,0,0," in log,
          "the last export's choices are remembered: colours 16, dither 0, count 16")
    # Without a display (gimp-console), the last values and an interactive call export the
    # drawable with the remembered choices, and no dialog.
    kept = ileafconv(ileafconv_program, os.path.join(out, "rgb.png"), (16, 0))
    for name in ("kept", "kept-last", "kept-asked"):
        check(read_file(os.path.join(out, name + ".leaf")) == kept,
              f"{name}.leaf: the remembered choices, ileafconv --colors 16 --no-dither")

    no_space = os.strerror(28)
    procedure = "procedure 'file-leaf-save':\n"
    check("failed to write /dev/full" in log and
          f"{procedure}cannot write the raster: {no_space}\n" in log,
          "an export to /dev/full fails with the reason")
    check(f"{procedure}cannot create a file beside '{failing_saves[1]}': "
          f"{os.strerror(2)}\n" in log, "an export into a missing directory fails")
    if tmpfs:
        with open(listing) as f:
            left = f.read().split()
        check(sorted(left) == [".", "..", "keep.leaf", "kept"],
              f"the full tmpfs holds its raster alone, as it was: {left}")
        check(f"failed to write {failing_saves[2]}" in log and
              log.count(f"{procedure}cannot write the raster: {no_space}\n") == 2,
              "the export to the full tmpfs fails with the reason")
    check("refused 1 1" in log and "refused 16 2" in log and
          f"{procedure}colors must be 0 (every colour) or 2 to 256, not 1\n" in log and
          f"{procedure}dither must be 0 or 1, not 2\n" in log, "bad arguments are refused")
    check(not os.path.exists(os.path.join(out, "refused.leaf")), "a refused export writes nothing")

    if failures:
        print(log)
        print(f"{len(failures)} checks failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
