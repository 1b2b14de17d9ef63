#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian packages with debhelper (scripts/build-packages) into a fresh temporary
# directory and checks them without installing them: lintian --pedantic (no error, no
# warning), their control fields, the files each
# holds, the library's SONAME, hardening of the program, and that the program unpacked with
# the library converts the example image exactly as the build's own program does, from PNG
# too through the packaged PNG module; and that gdk-pixbuf-thumbnailer makes a thumbnail of
# that raster with the packaged gdk-pixbuf loader and MIME type; and that /usr/bin/python3
# imports the packaged Pillow plugin, which opens that raster and saves it again, the same
# bytes; and that GIMP (gimp-console-2.10) with the packaged GIMP plug-in does the same; and
# that the page's package holds the page and every file its service worker keeps, and its
# module converts the example image into the build's program's raster under Node.
# Skipped (status 77) where debhelper, dpkg-dev, lintian, gdk-pixbuf-thumbnailer, Pillow
# (python3-pil), GIMP, emscripten or Node is not installed (scripts/install-deps check installs
# them).
#
# Usage: debian_package_test.sh SOURCE_DIR BUILT_PROGRAM VERSION TOLLAX_VERSION PROGRAM...
# VERSION is the packages' version, TOLLAX_VERSION the library's; the PROGRAMs are those the
# package ileafconv holds, each with its man page.
set -eu
source_dir=$1
built_program=$2
version=$3
tollax_version=$4
shift 4
programs=$*
soname=libtollax.so.${tollax_version%%.*}

for tool in dh dpkg-buildpackage lintian gdk-pixbuf-thumbnailer update-mime-database \
    gimp-console-2.10 emcc node; do
    if ! command -v $tool >/dev/null 2>&1; then
        echo "$tool is not installed (debhelper, dpkg-dev, lintian, libgdk-pixbuf2.0-bin," \
            "shared-mime-info, gimp, emscripten and nodejs are needed): skipped"
        exit 77
    fi
done
if ! /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
    echo "Pillow (python3-pil) is not installed: skipped"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ileafconv-package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The packages' contents are the same with and without the build's own test run, which
# make package runs; here it is left out (nocheck), as it would run the quick suite again.
if ! DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck" \
    "$source_dir/scripts/build-packages" "$work/out" 2 >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log" >&2
    fail "the packages could not be built"
fi
lintian --pedantic --fail-on error,warning "$work"/out/*.deb >"$work/lintian.log" 2>&1 || {
    cat "$work/lintian.log" >&2
    fail "lintian finds fault with the packages"
}
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)
libdir=usr/lib/$multiarch

deb() { # the package's file, of the machine's architecture or of all
    if [ -f "$work/out/${1}_${version}_all.deb" ]; then
        echo "$work/out/${1}_${version}_all.deb"
    else
        echo "$work/out/${1}_${version}_$arch.deb"
    fi
}
field() { dpkg-deb --field "$(deb "$1")" "$2"; }
# The package's files, links included, without directories, one per line, sorted.
files_of() { dpkg-deb --contents "$(deb "$1")" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort; }
expect_files() { # expect_files PACKAGE <<EXPECTED
    sort >"$work/expected"
    files_of "$1" >"$work/actual"
    diff "$work/expected" "$work/actual" >&2 || fail "$1 holds other files than expected"
}

for package in libtollax1 libtollax1-formats libtollax-dev ileafconv interleaf-pixbuf-loader \
    interleaf-mime python3-pillow-interleaf gimp-interleaf ileafconv-web; do
    [ -f "$(deb $package)" ] || fail "no $(basename "$(deb $package)"); built: $(ls "$work/out")"
    [ "$(field $package Version)" = "$version" ] || fail "$package: Version: $(field $package Version)"
    field $package Maintainer | grep -q '^[^<]\{1,\} <[^>]\{1,\}@[^>]\{1,\}>$' ||
        fail "$package: Maintainer: $(field $package Maintainer)"
done

# The control fields: sections, multiarch, and the dependencies between the packages.
check_field() { # check_field PACKAGE FIELD EXPECTED
    [ "$(field "$1" "$2")" = "$3" ] || fail "$1: $2: '$(field "$1" "$2")', expected '$3'"
}
check_field libtollax1 Section libs
check_field libtollax1 Multi-Arch same
check_field libtollax1 Recommends "libtollax1-formats (= $version)"
check_field libtollax1-formats Section libs
check_field libtollax1-formats Multi-Arch same
for dependency in libtollax1 libspng0; do
    field libtollax1-formats Depends | tr ',' '\n' | grep -q "^ *$dependency\( \|\$\)" ||
        fail "libtollax1-formats: Depends: $(field libtollax1-formats Depends) lacks $dependency"
done
check_field libtollax-dev Section libdevel
check_field libtollax-dev Multi-Arch same
check_field libtollax-dev Depends "libtollax1 (= $version)"
check_field ileafconv Section graphics
check_field ileafconv Multi-Arch foreign
for dependency in libc6 libstdc++6 libtollax1; do
    field ileafconv Depends | tr ',' '\n' | grep -q "^ *$dependency\( \|\$\)" ||
        fail "ileafconv: Depends: $(field ileafconv Depends) lacks $dependency"
done
field ileafconv Description | head -n 1 | grep -q Interleaf ||
    fail "ileafconv: Description: $(field ileafconv Description)"
dpkg-deb --ctrl-tarfile "$(deb libtollax1)" | tar -xO ./symbols 2>/dev/null |
    grep -q "^$soname libtollax1 " || fail "libtollax1 has no symbols file for $soname"
dpkg-deb --ctrl-tarfile "$(deb libtollax1)" | tar -xO ./triggers 2>/dev/null | grep -q ldconfig ||
    fail "libtollax1 does not run ldconfig when installed"

# The files.
doc_files() { printf 'usr/share/doc/%s/changelog.gz\nusr/share/doc/%s/copyright\n' "$1" "$1"; }
{
    echo "$libdir/$soname"
    echo "$libdir/libtollax.so.$tollax_version"
    doc_files libtollax1
} | expect_files libtollax1
# The format modules: the PNG module at least, and nothing but modules in tollax1/.
files_of libtollax1-formats >"$work/modules"
grep -qx "$libdir/tollax1/png.so" "$work/modules" || fail "libtollax1-formats lacks tollax1/png.so"
doc_files libtollax1-formats >"$work/module-docs"
grep -v -x -f "$work/module-docs" "$work/modules" | grep -v -x "$libdir/tollax1/[a-z]*\.so" >&2 &&
    fail "libtollax1-formats holds files other than modules"
{
    echo usr/include/tollax/tollax.h
    echo "$libdir/libtollax.so"
    echo "$libdir/pkgconfig/tollax.pc"
    echo usr/share/man/man3/tollax.3.gz
    doc_files libtollax-dev
} | expect_files libtollax-dev
{
    for program in $programs; do
        echo "usr/bin/$program"
        echo "usr/share/man/man1/$program.1.gz"
    done
    doc_files ileafconv
} | expect_files ileafconv
# The Qt image format plugins: each in its Qt's plugin directory, on the library and the
# package that names the MIME type.
for major in 5 6; do
    package=qt$major-image-formats-plugin-interleaf
    [ -f "$(deb $package)" ] || fail "no $(basename "$(deb $package)"); built: $(ls "$work/out")"
    check_field $package Section libs
    check_field $package Multi-Arch same
    for dependency in libtollax1 interleaf-mime; do
        field $package Depends | tr ',' '\n' | grep -q "^ *$dependency\( \|\$\)" ||
            fail "$package: Depends: $(field $package Depends) lacks $dependency"
    done
    {
        echo "$libdir/qt$major/plugins/imageformats/libqinterleaf.so"
        doc_files $package
    } | expect_files $package
done

# The desktop packages: the gdk-pixbuf loader with its thumbnailer entry, and the MIME type.
check_field interleaf-pixbuf-loader Multi-Arch same
for dependency in libtollax1 libgdk-pixbuf-2.0-0 "interleaf-mime (= $version)"; do
    field interleaf-pixbuf-loader Depends | tr ',' '\n' | grep -q "^ *$dependency\( \|\$\)" ||
        fail "interleaf-pixbuf-loader: Depends: $(field interleaf-pixbuf-loader Depends) lacks $dependency"
done
check_field interleaf-mime Architecture all
loader=$libdir/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-interleaf.so
{
    echo "$loader"
    echo usr/share/thumbnailers/interleaf.thumbnailer
    doc_files interleaf-pixbuf-loader
} | expect_files interleaf-pixbuf-loader
{
    echo usr/share/mime/packages/interleaf.xml
    doc_files interleaf-mime
} | expect_files interleaf-mime

# The Pillow plugin: the package of Python's site directory, on the library, Pillow and the
# version of Python it is built for.
check_field python3-pillow-interleaf Section python
python_version=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
for dependency in libtollax1 python3-pil "python3 (>= $python_version~)"; do
    field python3-pillow-interleaf Depends | tr ',' '\n' | grep -q "^ *$dependency\( \|\$\)" ||
        fail "python3-pillow-interleaf: Depends: $(field python3-pillow-interleaf Depends) lacks $dependency"
done
pillow_dir=usr/lib/python3/dist-packages/pillow_interleaf
extension_suffix=$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
{
    echo "$pillow_dir/__init__.py"
    echo "$pillow_dir/_tollax$extension_suffix"
    doc_files python3-pillow-interleaf
} | expect_files python3-pillow-interleaf

# The GIMP plug-in: GIMP 2.10's plug-in directory, its own directory of its name.
for dependency in libtollax1 "gimp (>= 2.10)"; do
    field gimp-interleaf Depends | tr ',' '\n' | grep -q "^ *$dependency\( \|\$\)" ||
        fail "gimp-interleaf: Depends: $(field gimp-interleaf Depends) lacks $dependency"
done
gimp_plug_in=usr/lib/gimp/2.0/plug-ins/file-leaf/file-leaf
{
    echo "$gimp_plug_in"
    doc_files gimp-interleaf
} | expect_files gimp-interleaf
# The page: its files in one directory, among them every file its service worker keeps for
# offline use.
check_field ileafconv-web Architecture all
check_field ileafconv-web Multi-Arch foreign
web_dir=usr/share/ileafconv/web
files_of ileafconv-web >"$work/web-files"
for file in index.html page.mjs worker.mjs service-worker.js ileafconv.mjs; do
    grep -qx "$web_dir/$file" "$work/web-files" || fail "ileafconv-web lacks $web_dir/$file"
done
doc_files ileafconv-web >"$work/web-docs"
grep -v -x -f "$work/web-docs" "$work/web-files" | grep -v "^$web_dir/[a-z_-]*\.[a-z.]*\$" >&2 &&
    fail "ileafconv-web holds files outside $web_dir"
dpkg-deb --fsys-tarfile "$(deb ileafconv-web)" | tar -xO "./$web_dir/service-worker.js" |
    sed -n 's/^ *"\([^"]*\)",$/\1/p' | grep -v '^\./$' >"$work/kept"
[ -s "$work/kept" ] || fail "no file named in the page's service worker"
while read -r kept; do
    grep -qx "$web_dir/$kept" "$work/web-files" ||
        fail "the page's service worker keeps $kept, which ileafconv-web lacks"
done <"$work/kept"

# Unpacked together, as installed.
root=$work/root
for package in libtollax1 libtollax1-formats libtollax-dev ileafconv interleaf-pixbuf-loader \
    interleaf-mime python3-pillow-interleaf gimp-interleaf ileafconv-web; do
    dpkg-deb --extract "$(deb $package)" "$root"
done
[ "$(readlink "$root/$libdir/libtollax.so")" = "$soname" ] ||
    fail "libtollax.so links to '$(readlink "$root/$libdir/libtollax.so")', not $soname"
[ "$(readlink "$root/$libdir/$soname")" = "libtollax.so.$tollax_version" ] ||
    fail "$soname does not link to libtollax.so.$tollax_version"
readelf -d "$root/$libdir/libtollax.so.$tollax_version" | grep -q "(SONAME).*\[$soname\]" ||
    fail "the library lacks the SONAME $soname"
grep -qx 'prefix=/usr' "$root/$libdir/pkgconfig/tollax.pc" ||
    fail "tollax.pc does not name the prefix /usr"
grep -qx "Version: $tollax_version" "$root/$libdir/pkgconfig/tollax.pc" ||
    fail "tollax.pc does not give the library's version $tollax_version"

# The program: hardened (position-independent, bound at load time, no RPATH), and on the
# unpacked library it converts as the build's program does.
program=$root/usr/bin/ileafconv
readelf -h "$program" | grep -q 'Type:.*DYN' || fail "the program is not position-independent"
readelf -d "$program" | grep -q 'FLAGS.*BIND_NOW' || fail "the program is not linked with -z now"
! readelf -d "$program" | grep -q 'RPATH\|RUNPATH' || fail "the program carries an RPATH"
LD_LIBRARY_PATH=$root/$libdir
export LD_LIBRARY_PATH
loaded=$(ldd "$program" | sed -n "s|^[[:space:]]*$soname => \(/[^ ]*\) .*|\1|p")
[ "$(readlink -f "$loaded")" = "$(readlink -f "$root/$libdir/libtollax.so.$tollax_version")" ] ||
    fail "the packaged program loads '$loaded', not the packaged library"
[ "$("$program" --version | head -n 1)" = "ileafconv $version" ] ||
    fail "the packaged program's --version says '$("$program" --version | head -n 1)'"
example=$source_dir/examples/sunset.ppm
"$built_program" "$example" >"$work/built.leaf" 2>/dev/null
"$program" "$example" >"$work/packaged.leaf" 2>"$work/packaged.err" ||
    fail "the packaged program failed on $example: $(cat "$work/packaged.err")"
[ -s "$work/built.leaf" ] || fail "the built program wrote nothing for $example"
cmp "$work/built.leaf" "$work/packaged.leaf" ||
    fail "the packaged program's raster differs from the built program's"
"$program" "$source_dir/examples/sunset.png" >"$work/from-png.leaf" 2>"$work/packaged.err" ||
    fail "the packaged program failed on sunset.png: $(cat "$work/packaged.err")"
cmp "$work/built.leaf" "$work/from-png.leaf" ||
    fail "the packaged program's raster of sunset.png differs from that of sunset.ppm"

# The unpacked loader, in a loaders cache of its own, with the unpacked MIME type registered:
# gdk-pixbuf-thumbnailer, as a file manager runs it, makes a PNG of the example's raster.
! readelf -d "$root/$loader" | grep -q 'RPATH\|RUNPATH' || fail "the loader carries an RPATH"
query_loaders=$(pkg-config --variable gdk_pixbuf_query_loaders gdk-pixbuf-2.0)
"$query_loaders" "$root/$loader" >"$work/loaders.cache"
grep -q '"image/x-interleaf"' "$work/loaders.cache" ||
    fail "gdk-pixbuf-query-loaders finds no loader of image/x-interleaf in the package"
update-mime-database "$root/usr/share/mime"
GDK_PIXBUF_MODULE_FILE=$work/loaders.cache XDG_DATA_DIRS=$root/usr/share \
    XDG_DATA_HOME=$work/nowhere gdk-pixbuf-thumbnailer -s 64 "$work/packaged.leaf" \
    "$work/thumbnail.png" || fail "gdk-pixbuf-thumbnailer failed with the packaged loader"
[ "$(head -c 4 "$work/thumbnail.png" | od -A n -t x1 | tr -d ' ')" = 89504e47 ] ||
    fail "gdk-pixbuf-thumbnailer made no PNG of the raster with the packaged loader"

# The unpacked Pillow plugin, imported by Debian's interpreter, on the unpacked library.
! readelf -d "$root/$pillow_dir/_tollax$extension_suffix" | grep -q 'RPATH\|RUNPATH' ||
    fail "the Pillow plugin's extension carries an RPATH"
PYTHONPATH=$root/usr/lib/python3/dist-packages /usr/bin/python3 "$(dirname "$0")/pillow_resave.py" \
    "$root/$pillow_dir" "$work/packaged.leaf" "$work/pillow.leaf" ||
    fail "the packaged Pillow plugin failed"
cmp "$work/packaged.leaf" "$work/pillow.leaf" ||
    fail "the packaged Pillow plugin saved the raster it opened as other bytes"

# The unpacked GIMP plug-in in a scratch GIMP2_DIRECTORY: gimp-console opens the raster and
# exports it again, the same bytes.
! readelf -d "$root/$gimp_plug_in" | grep -q 'RPATH\|RUNPATH' || fail "the GIMP plug-in carries an RPATH"
mkdir -p "$work/gimp/plug-ins"
cp -r "$root/usr/lib/gimp/2.0/plug-ins/file-leaf" "$work/gimp/plug-ins/"
env -u DISPLAY GIMP2_DIRECTORY="$work/gimp" gimp-console-2.10 -i -d -f -b "
(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"$work/packaged.leaf\" \"x\")))
       (d (car (gimp-image-get-active-drawable img))))
  (gimp-file-save RUN-NONINTERACTIVE img d \"$work/gimp.leaf\" \"x\"))" -b '(gimp-quit 0)' \
    >"$work/gimp.log" 2>&1 || fail "gimp-console failed: $(tail -n 5 "$work/gimp.log")"
cmp "$work/packaged.leaf" "$work/gimp.leaf" ||
    fail "GIMP with the packaged plug-in exported the raster it opened as other bytes"
# The unpacked page's module, under Node, makes the built program's raster of the example.
node --input-type=module -e '
    const [module, image, raster] = process.argv.slice(1);
    const { convert } = await import(module);
    const { readFileSync, writeFileSync } = await import("node:fs");
    writeFileSync(raster, await convert(readFileSync(image)));' \
    "$root/$web_dir/ileafconv.mjs" "$example" "$work/web.leaf" ||
    fail "the packaged page's module could not convert $example"
cmp "$work/built.leaf" "$work/web.leaf" ||
    fail "the packaged page's module makes another raster of $example than the built program"

echo "packages $(cd "$work/out" && ls ./*.deb | tr '\n' ' '): control fields, files and program all good"
