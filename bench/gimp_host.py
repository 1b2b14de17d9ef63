#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What GIMP does to export a picture it holds, or to open a file, timed in GIMP itself:
gimp-console-2.10 in batch with the plug-in from the build tree, in a GIMP2_DIRECTORY of the
benchmark's own (made once in WORKDIR, so that GIMP queries its plug-ins once).

    gimp_host.py PLUG_INS WORKDIR export-raster PNG OUTPUT   file-leaf-save, every colour
    gimp_host.py PLUG_INS WORKDIR export-png PNG OUTPUT      file-png-save-defaults
    gimp_host.py PLUG_INS WORKDIR open FILE                  gimp-file-load

An export first opens the PNG (GIMP's own PNG loader) and holds the image; then the call is
made REPEATS times and the least time of a call is printed, with the image's width, height and
base type (0 RGB, 1 GRAY, 2 INDEXED): "seconds width height type". A call is timed from the
message that the script sends GIMP before it to the one after it, as this script reads them
on GIMP's standard error: the whole procedure call, the plug-in's process included, as a user
of GIMP waits for it. Anything that goes wrong is one line on standard error, exit status 1.
"""
import os
import shutil
import subprocess
import sys
import time

REPEATS = 3


def gimp_directory(plug_ins, workdir):
    """The benchmark's GIMP2_DIRECTORY, its plug-ins/ holding the build's plug-in."""
    directory = os.path.join(workdir, "gimp-profile")
    plug_in = os.path.join(directory, "plug-ins", "file-leaf")
    if not os.path.isdir(plug_in):
        for folder in ("plug-ins", "brushes", "gradients", "patterns", "palettes"):
            os.makedirs(os.path.join(directory, folder), exist_ok=True)
        shutil.copytree(os.path.join(plug_ins, "file-leaf"), plug_in)
    return directory


def scheme_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def script(action, file, output):
    calls = {
        "export-raster": f"(file-leaf-save RUN-NONINTERACTIVE img d {scheme_string(output)} "
                         f"\"x\" 0 1)",
        "export-png": f"(file-png-save-defaults RUN-NONINTERACTIVE img d "
                      f"{scheme_string(output)} \"x\")",
        "open": f"(set! img (car (gimp-file-load RUN-NONINTERACTIVE {scheme_string(file)} "
                f"\"x\")))",
    }
    held = ("(car (file-png-load RUN-NONINTERACTIVE %s \"x\"))" % scheme_string(file)
            if action != "open" else "0")
    timed = " ".join(f"(gimp-message \"bench-start\") {calls[action]} (gimp-message \"bench-end\")"
                     + (" (gimp-image-delete img)" if action == "open" and i < REPEATS - 1 else "")
                     for i in range(REPEATS))
    return f"""
(let* ((img {held}) (d (if (= img 0) 0 (car (gimp-image-get-active-drawable img)))))
  {timed}
  (gimp-message (string-append "bench-size " (number->string (car (gimp-image-width img)))
                               " " (number->string (car (gimp-image-height img)))
                               " " (number->string (car (gimp-image-base-type img))))))"""


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    plug_ins, workdir, action, file = sys.argv[1:5]
    output = sys.argv[5] if len(sys.argv) == 6 else ""
    environment = dict(os.environ, GIMP2_DIRECTORY=gimp_directory(plug_ins, workdir))
    environment.pop("DISPLAY", None)
    gimp = subprocess.Popen(["gimp-console-2.10", "-i", "-d", "-f", "-b",
                             script(action, file, output), "-b", "(gimp-quit 0)"],
                            env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True, bufsize=1)
    started, times, size, log = None, [], None, []
    for line in gimp.stderr:
        now = time.perf_counter()
        log.append(line)
        if "bench-start" in line:
            started = now
        elif "bench-end" in line and started is not None:
            times.append(now - started)
        elif "bench-size " in line:
            size = line.split("bench-size ", 1)[1].split()
    gimp.wait()
    if gimp.returncode != 0 or len(times) != REPEATS or size is None:
        errors = [line.strip() for line in log if line.strip() and "bench-" not in line]
        sys.exit("gimp_host: %s %s: exit status %d, %d timed calls: %s"
                 % (action, file, gimp.returncode, len(times), " | ".join(errors[-4:])))
    print("%.6f %s %s %s" % (min(times), *size))


if __name__ == "__main__":
    main()
