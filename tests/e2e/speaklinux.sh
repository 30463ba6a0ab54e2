#!/bin/sh
# What the saver tells a Linux user about itself: --version, and a --help that names the roles as
# options, the keys and the Windows commands only in passing, all of it also in the man page.
. "$(dirname "$0")/lib.sh"
saver_home "$@"

for arg in --version -version; do
    out=$("$vellium" "$arg" 2>&1)
    status=$?
    [ "$status" -eq 0 ] && [ "$out" = "vellium 4.0" ] && pass "$arg prints \"$out\"" ||
        fail "$arg: status $status, \"$out\""
done

help=$work/help.txt
"$vellium" --help >"$help" 2>&1 || fail "--help ended with status $?"
for wanted in '-root ' '-window ' '-window-id ID' '-settings ' '-version ' '/s (full' \
    '/p ID' '/c (settings)' '  N ' 'any other key'; do
    grep -qF -- "$wanted" "$help" && pass "--help names \"$wanted\"" ||
        fail "--help lacks \"$wanted\""
done
for unwanted in 'Windows screen-saver framework reads' '9x' '/a ID'; do
    grep -qF -- "$unwanted" "$help" && fail "--help still says \"$unwanted\"" ||
        pass "--help does not say \"$unwanted\""
done

if command -v groff >/dev/null; then
    man=$work/vellium.man
    groff -man -Tascii -P-c -P-b -P-u "$source_dir/docs/man/vellium.1" >"$man" 2>"$work/groff.log"
    [ -s "$work/groff.log" ] && fail "groff: $(cat "$work/groff.log")"
    for option in $(grep -oE '(^|[ ,])--?[a-z][a-z-]*[a-z]' "$help" | tr -d ' ,' | sort -u); do
        grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" "$man" || fail "the man page lacks $option"
    done
    grep -qE '^ +N +' "$man" && pass "the man page names the N key" ||
        fail "the man page lacks the N key"
    grep -qF 'vellium 4.0' "$man" && pass "the man page shows the version's output" ||
        fail "the man page lacks \"vellium 4.0\""
fi
finish
