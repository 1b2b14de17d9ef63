#!/bin/sh
# A man page renders without a single warning, through groff and through `man -l` as a
# reader sees it, has the sections a reader looks for, and names the version it documents.
# Skipped (status 77) where groff is not installed; the man -l check needs man-db.
#
# Usage: man_page_test.sh PAGE "NAME VERSION" SECTION...
set -u
page=$1
name_and_version=$2
shift 2

if ! command -v groff >/dev/null 2>&1; then
    echo "groff is not installed: skipped"
    exit 77
fi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# groff and man write their warnings to standard error and still exit 0.
warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns:
$warnings"
if command -v man >/dev/null 2>&1; then
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) ||
        fail "man -l failed: $warnings"
    [ -z "$warnings" ] || fail "man -l warns:
$warnings"
else
    echo "man is not installed: checked with groff only"
fi

for section in "$@"; do
    grep -q "^\.SH \"\{0,1\}$section\"\{0,1\}\$" "$page" || fail "the section $section is missing"
done
grep -q "^\.TH [A-Z0-9]* [0-9] .* \"$name_and_version\" " "$page" ||
    fail "the .TH line does not name $name_and_version"
echo "man page renders cleanly"
