#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build into a fresh temporary prefix, as a user would with
# `cmake --install build --prefix P`, and checks what lands there:
# - the layout, and the library's SONAME and version links;
# - the installed program loads the installed library (not the build's) and converts the
#   example image exactly as the build's own program does;
# - the installed ileaf2pnm reads that raster back into the image the build's own gives;
# - the installed program reads the example as a PNG through the installed PNG module, and
#   reads back the PNG that the installed ileaf2pnm writes;
# - with PYTHON and PYTHON_DIR, the installed Pillow plugin, imported by PYTHON from
#   PYTHON_DIR below the prefix on the installed library, opens the example's raster and saves
#   it again, the same bytes;
# - the example program of the tollax(3) man page, taken from the installed page, compiled
#   against the installed header with the flags of `pkg-config --cflags --libs tollax`, links
#   and runs, and prints what the page says it prints: a bad image reported among good ones,
#   in one process that goes on after it.
#
# Skipped (status 77) where ILEAFCONV_EMULATED names the emulator that the programs run under
# (scripts/test-cross): the host's ldd cannot read them.
#
# Usage: installed_tree_test.sh CMAKE BUILD_DIR SOURCE_DIR BUILT_PROGRAM CXX VERSION
#                               TOLLAX_VERSION LIBDIR CONFIGURED_PREFIX CXXFLAGS
#                               [PYTHON PYTHON_DIR]
# VERSION is the program's version, TOLLAX_VERSION the library's.
# LIBDIR is the library directory below the prefix: lib, unless the build was configured with
# another. CONFIGURED_PREFIX is the prefix the build was configured for: when it is /usr, the
# library directory is one the dynamic linker searches anyway, so the program carries no
# RPATH and LD_LIBRARY_PATH stands in for that search here; under any other prefix the
# program must find its library through the RPATH $ORIGIN/../LIBDIR. CXXFLAGS are the flags the library was built with (a sanitizer, say); the program built
# through pkg-config gets them too, as a user's program must.
set -eu
cmake=$1
build_dir=$2
source_dir=$3
built_program=$4
cxx=$5
version=$6
tollax_version=$7
libdir=$8
configured_prefix=$9
cxxflags=${10}
python=${11:-}
python_dir=${12:-}
soversion=${tollax_version%%.*}

if [ -n "${ILEAFCONV_EMULATED:-}" ]; then
    echo "the programs run under $ILEAFCONV_EMULATED, and the host's ldd cannot read them: skipped"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ileafconv-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
unset LD_LIBRARY_PATH

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Prints the file that PROGRAM loads for libtollax.so.N, all links resolved.
loaded_tollax() {
    loaded=$(ldd "$1" | sed -n "s|^[[:space:]]*libtollax\.so\.$soversion => \(/[^ ]*\) .*|\1|p")
    if [ -n "$loaded" ]; then readlink -f "$loaded"; else echo "nothing"; fi
}

if ! "$cmake" --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    fail "cmake --install failed"
fi

# The layout.
for file in bin/ileafconv bin/ileaf2pnm include/tollax/tollax.h "$libdir/pkgconfig/tollax.pc" \
    share/man/man1/ileafconv.1 share/man/man1/ileaf2pnm.1 share/man/man3/tollax.3 \
    "$libdir/libtollax.so.$tollax_version"; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ "$(readlink "$prefix/$libdir/libtollax.so")" = "libtollax.so.$soversion" ] ||
    fail "$libdir/libtollax.so does not link to libtollax.so.$soversion"
[ "$(readlink "$prefix/$libdir/libtollax.so.$soversion")" = "libtollax.so.$tollax_version" ] ||
    fail "$libdir/libtollax.so.$soversion does not link to libtollax.so.$tollax_version"
readelf -d "$prefix/$libdir/libtollax.so.$tollax_version" | grep -q "(SONAME).*\[libtollax\.so\.$soversion\]" ||
    fail "libtollax.so.$tollax_version lacks the SONAME libtollax.so.$soversion"

# The installed program, on its own library.
installed_library=$(readlink -f "$prefix/$libdir/libtollax.so.$tollax_version")
program=$prefix/bin/ileafconv
rpath=\$ORIGIN/../$libdir
[ "$configured_prefix" != /usr ] || rpath=
program_rpath=$(readelf -d "$program" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\2/p')
[ "$program_rpath" = "$rpath" ] ||
    fail "the installed program's RPATH is '$program_rpath', expected '$rpath'"
if [ -z "$rpath" ]; then
    LD_LIBRARY_PATH=$prefix/$libdir
    export LD_LIBRARY_PATH
fi
[ "$(loaded_tollax "$program")" = "$installed_library" ] ||
    fail "the installed program loads '$(loaded_tollax "$program")', not the installed library"
[ "$("$program" --version | head -n 1)" = "ileafconv $version" ] ||
    fail "the installed program's --version says '$("$program" --version | head -n 1)'"
example=$source_dir/examples/sunset.ppm
"$built_program" "$example" >"$work/built.leaf" 2>"$work/built.err"
"$program" <"$example" >"$work/installed.leaf" 2>"$work/installed.err" ||
    fail "the installed program failed on $example: $(cat "$work/installed.err")"
[ -s "$work/built.leaf" ] || fail "the built program wrote nothing for $example"
cmp "$work/built.leaf" "$work/installed.leaf" ||
    fail "the installed program's raster differs from the built program's"
cmp "$work/built.err" "$work/installed.err" ||
    fail "the installed program's progress line differs from the built program's"

# The GIMP plug-in, when built, in GIMP 2.10's plug-in layout below the prefix, on the installed
# library.
if [ -f "$build_dir/gimp-plug-ins/file-leaf/file-leaf" ]; then
    plug_in=$prefix/lib/gimp/2.0/plug-ins/file-leaf/file-leaf
    [ -x "$plug_in" ] || fail "lib/gimp/2.0/plug-ins/file-leaf/file-leaf is not installed"
    [ "$(loaded_tollax "$plug_in")" = "$installed_library" ] ||
        fail "the installed GIMP plug-in loads '$(loaded_tollax "$plug_in")', not the installed library"
fi

# The installed ileaf2pnm, on that raster.
decoder=$prefix/bin/ileaf2pnm
[ "$("$decoder" --version | head -n 1)" = "ileaf2pnm $version" ] ||
    fail "the installed ileaf2pnm's --version says '$("$decoder" --version | head -n 1)'"
"$(dirname "$built_program")/ileaf2pnm" "$work/built.leaf" >"$work/built.pnm"
"$decoder" <"$work/installed.leaf" >"$work/installed.pnm" ||
    fail "the installed ileaf2pnm failed on the raster of $example"
[ -s "$work/built.pnm" ] || fail "the built ileaf2pnm wrote nothing for the raster of $example"
cmp "$work/built.pnm" "$work/installed.pnm" ||
    fail "the installed ileaf2pnm's image differs from the built one's"

# The installed program reads a PNG through the installed PNG module, beside its library, and
# ileaf2pnm writes one.
[ -f "$prefix/$libdir/tollax$soversion/png.so" ] || fail "$libdir/tollax$soversion/png.so is not installed"
"$program" "$source_dir/examples/sunset.png" >"$work/from-png.leaf" 2>"$work/from-png.err" ||
    fail "the installed program failed on examples/sunset.png: $(cat "$work/from-png.err")"
cmp "$work/built.leaf" "$work/from-png.leaf" ||
    fail "the installed program's raster of sunset.png differs from that of sunset.ppm"
"$decoder" -o "$work/back.png" "$work/installed.leaf" ||
    fail "the installed ileaf2pnm could not write a PNG"
"$program" "$work/back.png" >"$work/back.leaf" 2>/dev/null ||
    fail "the installed program could not read the PNG that ileaf2pnm wrote"
cmp "$work/built.leaf" "$work/back.leaf" ||
    fail "the raster of ileaf2pnm's PNG differs from the raster it was written from"

# The Pillow plugin, from the installed site directory, on the installed library.
if [ -n "$python" ]; then
    package=$prefix/$python_dir/pillow_interleaf
    [ -f "$package/__init__.py" ] || fail "$python_dir/pillow_interleaf/__init__.py is not installed"
    set -- "$package"/_tollax.*.so
    [ -f "$1" ] || fail "$python_dir/pillow_interleaf has no extension _tollax"
    [ "$(loaded_tollax "$1")" = "$installed_library" ] ||
        fail "the installed Pillow plugin loads '$(loaded_tollax "$1")', not the installed library"
    PYTHONPATH=$prefix/$python_dir "$python" "$(dirname "$0")/pillow_resave.py" "$package" \
        "$work/installed.leaf" "$work/pillow.leaf" || fail "the installed Pillow plugin failed"
    cmp "$work/installed.leaf" "$work/pillow.leaf" ||
        fail "the installed Pillow plugin saved the raster it opened as other bytes"
fi

# The man page's example, built against the installed header and library through pkg-config.
PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
export PKG_CONFIG_PATH
[ "$(pkg-config --modversion tollax)" = "$tollax_version" ] ||
    fail "pkg-config finds no tollax $tollax_version"
[ "$(pkg-config --variable=prefix tollax)" = "$prefix" ] ||
    fail "tollax.pc names the prefix '$(pkg-config --variable=prefix tollax)'"
# The page's first example block is the program, its second the session that runs it; the
# roff escapes in them stand for '-', '\' and "'".
example_block() {
    sed -n '/^\.SH EXAMPLES/,/^\.SH/p' "$prefix/share/man/man3/tollax.3" |
        awk -v n="$1" '/^\.EX/ {block++; inside = 1; next} /^\.EE/ {inside = 0} inside && block == n' |
        sed -e 's/\\-/-/g' -e 's/\\e/\\/g' -e "s/\\\\(aq/'/g"
}
example_block 1 >"$work/colours.cpp"
grep -q 'int main' "$work/colours.cpp" || fail "tollax(3) has no example program"
example=$work/colours
# shellcheck disable=SC2046,SC2086 # the flags are meant to be split into words
# With -std=c++17, as the page builds it: a compiler may default to an older standard.
"$cxx" $cxxflags -std=c++17 -Wall -Wextra -Wpedantic -Werror $(pkg-config --cflags tollax) \
    "$work/colours.cpp" -o "$example" $(pkg-config --libs tollax) ||
    fail "the example of tollax(3) could not be built with: $(pkg-config --cflags --libs tollax)"
LD_LIBRARY_PATH=$prefix/$libdir
export LD_LIBRARY_PATH
[ "$(loaded_tollax "$example")" = "$installed_library" ] ||
    fail "the example program loads '$(loaded_tollax "$example")'"

# The session of the page, run in the work directory: each "$ " line a command, the lines
# after it its output. The page's own PATH-relative "./colours" is the example just built.
example_block 2 >"$work/session"
cd "$work"
awk '/^\$ / && !/^\$ c\+\+/ {sub(/^\$ /, ""); print}' session >commands
[ "$(wc -l <commands)" -ge 2 ] || fail "tollax(3) shows no runs of its example"
awk '!/^\$ /' session >expected
awk '/ at byte offset / {bad = NR} END {exit !(bad && NR > bad)}' expected ||
    fail "the example of tollax(3) shows no image read after a bad one"
while IFS= read -r command; do
    sh -c "$command" 2>&1 || true
done <commands >actual
diff expected actual >&2 || fail "the example of tollax(3) does not print what the page shows"

echo "installed tree in $prefix: layout, program and the tollax(3) example all good"
