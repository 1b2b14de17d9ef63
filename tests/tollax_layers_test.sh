#!/bin/sh
# SPDX-License-Identifier: MIT
# The library's folders are layers: a source in tollax/src/<folder>/ includes only the shared
# pieces at the top of tollax/src/, its own folder's files, the format modules' interface and
# the folders of layers before its own. Prints each include that runs back up, or to a folder
# that is not a layer, and fails if there is one.
#
# usage: tollax_layers_test.sh SRC_DIR LAYER...      (the layers from the lowest up)
src=$1
shift
[ -d "$src" ] && [ $# -gt 0 ] || { echo "usage: $0 SRC_DIR LAYER..." >&2; exit 2; }
faults=0
checked=0
allowed=""
for layer in "$@"; do
    allowed="$allowed $layer"
    [ -d "$src/$layer" ] || { echo "no folder $src/$layer" >&2; faults=$((faults + 1)); continue; }
    for file in "$src/$layer"/*; do
        checked=$((checked + 1))
        # Each quoted include with a folder in its name: that folder must be allowed.
        for folder in $(sed -n 's|^#include "\([a-z_]*\)/[^"]*"|\1|p' "$file"); do
            case " $allowed tollax " in
            *" $folder "*) ;;
            *)
                echo "$file includes from $folder/, which is not below $layer/"
                faults=$((faults + 1))
                ;;
            esac
        done
    done
done
# The shared pieces include no folder but the public header's.
for file in "$src"/*.h "$src"/*.cpp; do
    checked=$((checked + 1))
    for folder in $(sed -n 's|^#include "\([a-z_]*\)/[^"]*"|\1|p' "$file"); do
        [ "$folder" = tollax ] && continue
        echo "$file is shared, yet includes from $folder/"
        faults=$((faults + 1))
    done
done
[ "$checked" -gt 0 ] || { echo "no sources found in $src" >&2; exit 1; }
echo "$checked files checked, $faults includes out of their layers"
[ "$faults" -eq 0 ]
