#!/bin/sh
# Builds the Debian package from the build with CPack, into a fresh temporary directory, and
# checks it without installing it: its control fields, that it holds exactly the installed
# files, that it runs ldconfig, and that the program and library unpacked from it convert the
# example image exactly as the build's own program does.
# Skipped (status 77) where dpkg-deb is not installed.
#
# Usage: debian_package_test.sh CPACK BUILD_DIR SOURCE_DIR BUILT_PROGRAM VERSION LIBDIR
set -eu
cpack=$1
build_dir=$2
source_dir=$3
built_program=$4
version=$5
libdir=$6
soversion=${version%%.*}

if ! command -v dpkg-deb >/dev/null 2>&1; then
    echo "dpkg-deb is not installed: skipped"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ileafconv-package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if ! "$cpack" --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack failed"
fi
package=$work/out/ileafconv_${version}_$(dpkg --print-architecture).deb
[ -f "$package" ] || fail "no package $(basename "$package"); cpack made: $(ls "$work/out")"

# The control fields.
field() { dpkg-deb --field "$package" "$1"; }
[ "$(field Package)" = ileafconv ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = graphics ] || fail "Section: $(field Section)"
field Maintainer | grep -q '^[^<]\{1,\} <[^>]\{1,\}@[^>]\{1,\}>$' ||
    fail "Maintainer: $(field Maintainer)"
field Description | head -n 1 | grep -q 'Interleaf' || fail "Description: $(field Description)"
for dependency in libc6 libstdc++6 libgcc-s1; do
    field Depends | tr ',' '\n' | grep -q "^ *$dependency\( \|\$\)" ||
        fail "Depends: $(field Depends) lacks $dependency"
done
dpkg-deb --ctrl-tarfile "$package" | tar -xO ./postinst 2>/dev/null | grep -q ldconfig ||
    fail "the package does not run ldconfig when installed"

# Exactly the installed files, and the library links.
dpkg-deb --extract "$package" "$work/root"
(cd "$work/root" && find . ! -type d | sort) >"$work/files"
sort >"$work/expected" <<EOF
./usr/bin/ileaf2pnm
./usr/bin/ileafconv
./usr/include/tollax/tollax.h
./usr/$libdir/libtollax.so
./usr/$libdir/libtollax.so.$soversion
./usr/$libdir/libtollax.so.$version
./usr/$libdir/pkgconfig/tollax.pc
./usr/share/man/man1/ileaf2pnm.1
./usr/share/man/man1/ileafconv.1
EOF
diff "$work/expected" "$work/files" >&2 || fail "the package holds other files than expected"
[ "$(readlink "$work/root/usr/$libdir/libtollax.so.$soversion")" = "libtollax.so.$version" ] ||
    fail "libtollax.so.$soversion does not link to libtollax.so.$version"
grep -qx 'prefix=/usr' "$work/root/usr/$libdir/pkgconfig/tollax.pc" ||
    fail "the package's tollax.pc does not name the prefix /usr"

# The unpacked program on the unpacked library.
program=$work/root/usr/bin/ileafconv
LD_LIBRARY_PATH=$work/root/usr/$libdir
export LD_LIBRARY_PATH
loaded=$(ldd "$program" | sed -n "s|^[[:space:]]*libtollax\.so\.$soversion => \(/[^ ]*\) .*|\1|p")
[ -n "$loaded" ] || fail "the packaged program does not find libtollax.so.$soversion"
[ "$(readlink -f "$loaded")" = "$(readlink -f "$work/root/usr/$libdir/libtollax.so.$version")" ] ||
    fail "the packaged program loads '$loaded', not the packaged library"
example=$source_dir/examples/sunset.ppm
"$built_program" "$example" >"$work/built.leaf" 2>/dev/null
"$program" "$example" >"$work/packaged.leaf" 2>"$work/packaged.err" ||
    fail "the packaged program failed on $example: $(cat "$work/packaged.err")"
[ -s "$work/built.leaf" ] || fail "the built program wrote nothing for $example"
cmp "$work/built.leaf" "$work/packaged.leaf" ||
    fail "the packaged program's raster differs from the built program's"

echo "package $(basename "$package"): control fields, files and program all good"
