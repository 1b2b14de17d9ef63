#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes doc/figures/gimp-export-dialog.png, the export dialog of the GIMP plug-in as GIMP shows
# it: GIMP 2.10 on a virtual display (Xvfb), with the built plug-in in a scratch
# GIMP2_DIRECTORY, exports examples/sunset.ppm's raster once with 16 colours and dithering (so
# that the dialog shows those choices, remembered), then interactively; while the dialog waits,
# GIMP's screenshot plug-in, from a second GIMP, takes its window. Run by hand, not by the
# tests: it needs Xvfb (xvfb), xwininfo (x11-utils) and GIMP.
#
# Usage: desktop/gimp/export_dialog_screenshot.sh [BUILD_DIR]   (default build)
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
figure=$top/doc/figures/gimp-export-dialog.png
work=$(mktemp -d "${TMPDIR:-/tmp}/gimp-screenshot.XXXXXX")
display=:$((90 + $$ % 100))
xvfb_pid=""
gimp_pid=""
cleanup() {
    [ -z "$gimp_pid" ] || kill "$gimp_pid" 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/gui/plug-ins" "$work/shooter"
cp -r "$build/gimp-plug-ins/file-leaf" "$work/gui/plug-ins/"
"$build/ileafconv" "$top/examples/sunset.ppm" >"$work/sunset.leaf"

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
sleep 1
DISPLAY=$display GIMP2_DIRECTORY=$work/gui gimp-2.10 -n -d -f -s -b "
(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"$work/sunset.leaf\" \"x\")))
       (d (car (gimp-image-get-active-drawable img))))
  (file-leaf-save RUN-NONINTERACTIVE img d \"$work/first.leaf\" \"x\" 16 1)
  (file-leaf-save RUN-INTERACTIVE img d \"$work/second.leaf\" \"x\" 0 1))" \
    >"$work/gimp.log" 2>&1 &
gimp_pid=$!

window=""
for _ in $(seq 1 60); do
    window=$(DISPLAY=$display xwininfo -root -tree |
        sed -n 's/^ *\(0x[0-9a-f]*\) "Export Image as Interleaf raster".*/\1/p' | head -n 1)
    [ -z "$window" ] || break
    sleep 1
done
[ -n "$window" ] || { cat "$work/gimp.log" >&2; echo "no export dialog appeared" >&2; exit 1; }
sleep 1 # drawn

DISPLAY=$display GIMP2_DIRECTORY=$work/shooter gimp-console-2.10 -i -d -f -b "
(let* ((img (car (plug-in-screenshot RUN-NONINTERACTIVE 0 $((window)) 0 0 0 0)))
       (d (car (gimp-image-get-active-drawable img))))
  (file-png-save2 RUN-NONINTERACTIVE img d \"$figure\" \"x\" 0 9 0 0 0 0 0 0 0))" \
    -b '(gimp-quit 0)' >"$work/shooter.log" 2>&1 || { cat "$work/shooter.log" >&2; exit 1; }
echo "wrote $figure ($(wc -c <"$figure") bytes)"
