#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the MIME package as the desktop reads it: update-mime-database builds a database of
# it alone in a scratch data directory, without a warning; there gio and xdg-mime name a
# raster image/x-interleaf by its extension and, without one, by its signature, and a file
# whose fourth byte differs not.
# Skipped (status 77) where a tool is missing (scripts/install-deps test installs them).
#
# Usage: mime_type_test.sh MIME_XML ILEAFCONV IMAGE
set -eu
mime_xml=$1
ileafconv=$2
image=$3

for tool in update-mime-database:shared-mime-info gio:libglib2.0-bin xdg-mime:xdg-utils \
    mimetype:libfile-mimeinfo-perl; do
    if ! command -v "${tool%%:*}" >/dev/null 2>&1; then
        echo "${tool%%:*} is not installed (package ${tool#*:}): skipped"
        exit 77
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ileafconv-mime-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The scratch database alone, in every tool's search path; no desktop environment, so that
# xdg-mime asks shared-mime-info through mimetype.
XDG_DATA_DIRS=$work/data
XDG_DATA_HOME=$work/home
export XDG_DATA_DIRS XDG_DATA_HOME
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID DISPLAY \
    WAYLAND_DISPLAY
mkdir -p "$work/data/mime/packages" "$work/home"
cp "$mime_xml" "$work/data/mime/packages/"
update-mime-database "$work/data/mime" >"$work/update.out" 2>&1 ||
    fail "update-mime-database failed: $(cat "$work/update.out")"
[ ! -s "$work/update.out" ] || fail "update-mime-database says: $(cat "$work/update.out")"
grep -qx 'image/x-interleaf' "$work/data/mime/types" || fail "the database has no image/x-interleaf"
grep -q '<comment>Interleaf raster image</comment>' "$work/data/mime/image/x-interleaf.xml" ||
    fail "image/x-interleaf has not the comment 'Interleaf raster image'"

"$ileafconv" -q "$image" >"$work/photo.leaf" || fail "$ileafconv could not convert $image"
cp "$work/photo.leaf" "$work/photo"
# The same raster but for its signature's last byte.
{ head -c 3 "$work/photo.leaf"; printf 'T'; tail -c +5 "$work/photo.leaf"; } >"$work/other"

query() { # query gio|xdg-mime FILE: the type that the tool names
    if [ "$1" = gio ]; then
        gio info --attributes=standard::content-type "$2" | sed -n 's/^ *standard::content-type: //p'
    else
        xdg-mime query filetype "$2"
    fi
}
for tool in gio xdg-mime; do
    for file in photo.leaf photo; do
        type=$(query $tool "$work/$file")
        [ "$type" = image/x-interleaf ] || fail "$tool names $file '$type', not image/x-interleaf"
    done
    type=$(query $tool "$work/other")
    [ -n "$type" ] && [ "$type" != image/x-interleaf ] ||
        fail "$tool names a file of another signature '$type'"
done
echo "image/x-interleaf: the database built without a warning; gio and xdg-mime name rasters by" \
    "extension and signature"
