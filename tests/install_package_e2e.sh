#!/bin/bash
# The Debian package of this build: made with cpack, lintian finding no error in it, its control
# fields and dependencies, the files it lays out under /usr (in share/vellium only what the saver
# reads, compressed man pages and changelog, a copyright file covering every shipped drawing and
# its source, menu entries that desktop-file-validate passes), unpacked into a fresh root with
# dpkg-deb -x and run from there: --help of both programs agreeing with their man pages,
# XScreenSaver's options being options of vellium, and "vellium -window" on Xvfb filling the
# user's data folder with the package's files alone and drawing on its sheet.
#   tests/install_package_e2e.sh BUILD_DIR
# The picture is kept in BUILD_DIR/e2e-pictures/.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/e2e/lib.sh"

build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
e2e_need cpack dpkg-deb dpkg-shlibdeps groff gzip lintian desktop-file-validate Xvfb import convert
source_dir=$(cd "$here/.." && pwd)
e2e_init

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$e2e_tmp/package" >"$e2e_tmp/cpack.log" 2>&1 ||
    e2e_fail "cpack: $(tail -20 "$e2e_tmp/cpack.log")"
deb=$(find "$e2e_tmp/package" -maxdepth 1 -name "vellium_*.deb" | head -1)
[ -f "$deb" ] || e2e_fail "cpack made no vellium_*.deb"

# Lintian: no error; its warnings are shown.
lintian --fail-on error "$deb" >"$e2e_tmp/lintian.log" 2>&1 ||
    e2e_fail "lintian: $(cat "$e2e_tmp/lintian.log")"
grep -v "running with root privileges" "$e2e_tmp/lintian.log" || echo "lintian: nothing to tell"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vellium ] || e2e_fail "Package: $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
    e2e_fail "Architecture: $(field Architecture)"
[ -n "$(field Version)" ] || e2e_fail "no Version"
depends=$(field Depends)
echo "Depends: $depends"
for p in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins libpng16-16 xdg-utils; do
    grep -qE "(^|, )$p( |,|$)" <<<"$depends" || e2e_fail "Depends lacks $p"
done

# Everything lies under /usr.
outside=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -vE '^\./(usr/.*)?$')
[ -z "$outside" ] || e2e_fail "files outside /usr: $outside"

root="$e2e_tmp/root"
dpkg-deb -x "$deb" "$root" || e2e_fail "dpkg-deb -x"
usr="$root/usr"
expected=(bin/vellium bin/rdr share/man/man1/vellium.1.gz share/man/man1/rdr.1.gz
    share/applications/vellium-settings.desktop share/applications/vellium-window.desktop
    share/applications/vellium-add-pictures.desktop share/applications/vellium-player.desktop
    share/mime/packages/vellium.xml
    share/icons/hicolor/scalable/apps/vellium.svg share/xscreensaver/config/vellium.xml
    share/vellium/splash.rdr share/vellium/preview.bmp share/vellium/settings.html
    share/doc/vellium/copyright share/doc/vellium/changelog.gz)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x$size/apps/vellium.png")
done
for f in "${expected[@]}"; do
    [ -s "$usr/$f" ] || e2e_fail "the package has no /usr/$f"
done
drawings=$(find "$usr/share/vellium" -maxdepth 1 -name "*.rdr" | wc -l)
[ "$drawings" -ge 2 ] || e2e_fail "the package ships $drawings drawing(s)"
# share/vellium holds what the saver reads and nothing else.
shipped=()
for f in "$usr/share/vellium/"* "$usr/share/vellium/".[!.]*; do
    [ -e "$f" ] || continue
    name=$(basename "$f")
    case $name in
    *.rdr | preview.bmp | settings.html) [ -f "$f" ] || e2e_fail "/usr/share/vellium/$name" ;;
    *) e2e_fail "/usr/share/vellium holds $name, which the saver does not read" ;;
    esac
    shipped+=("$name")
done
# Compressed as Debian keeps them: gzip -9 without name or time stamp.
for f in share/man/man1/vellium.1.gz share/man/man1/rdr.1.gz share/doc/vellium/changelog.gz; do
    gzip -t "$usr/$f" || e2e_fail "/usr/$f is not gzip"
    read -r flags mtime < <(od -An -j3 -N5 -tu1 "$usr/$f" |
        awk '{ print $1, $2 + $3 + $4 + $5 }')
    [ "$flags.$mtime" = 0.0 ] || e2e_fail "/usr/$f holds a name or a time stamp (gzip -n)"
done
[ -z "$(find "$usr/share/man" -name "*.1")" ] || e2e_fail "uncompressed man pages"

# The copyright file is machine-readable and covers every shipped file of share/vellium and the
# source of every drawing (by name, not only by the catch-all "Files: *").
copyright="$usr/share/doc/vellium/copyright"
head -1 "$copyright" |
    grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
    e2e_fail "the copyright file is not in Debian's machine-readable format"
mapfile -t patterns < <(awk '/^Files:/ { sub(/^Files:/, ""); on = 1 }
    on && /^[A-Z]/ && !/^Files:/ { on = 0 } on { print }' "$copyright" |
    tr ' ' '\n' | grep -vx '\*' | grep .)
covered() {
    local pattern
    for pattern in "${patterns[@]}"; do
        # shellcheck disable=SC2053
        [[ $1 == $pattern ]] && return 0
    done
    return 1
}
for name in "${shipped[@]}"; do
    covered "data/$name" || e2e_fail "the copyright file does not cover $name"
done
for name in "${shipped[@]}"; do
    [[ $name == *.rdr ]] || continue
    row=$(grep -E "^\| $name \|" "$source_dir/artwork/SOURCES.md") ||
        e2e_fail "artwork/SOURCES.md does not tell where $name comes from"
    while read -r svg; do
        [ -f "$source_dir/artwork/$svg" ] || e2e_fail "$name: no artwork/$svg"
        covered "artwork/$svg" || e2e_fail "the copyright file does not cover artwork/$svg"
    done < <(cut -d'|' -f3 <<<"$row" | grep -oE '[a-z-]+\.svg')
done
grep -q "Hershey" "$copyright" || e2e_fail "the copyright file lacks the Hershey fonts' notice"
for program in vellium rdr; do
    [ -x "$usr/bin/$program" ] || e2e_fail "/usr/bin/$program is not executable"
    missing=$(ldd "$usr/bin/$program" | grep "not found")
    [ -z "$missing" ] || e2e_fail "$program needs libraries that are not there: $missing"
    # No path of the machine it was built on, not even cut into the 8-byte pieces that code
    # loads a string constant with.
    for path in "$source_dir" "$build"; do
        ! grep -qaF -- "${path:0:8}" "$usr/bin/$program" || e2e_fail "$program holds $path"
    done
done

# --help and the man pages.
"$usr/bin/vellium" --help >"$e2e_tmp/vellium.help" || e2e_fail "vellium --help failed"
grep -q "^Usage: vellium" "$e2e_tmp/vellium.help" || e2e_fail "vellium --help: no usage"
"$usr/bin/rdr" --help >"$e2e_tmp/rdr.help" 2>&1 || e2e_fail "rdr --help failed"
man_text() {
    gzip -dc "$1" | groff -man -Tascii -P-c -P-b -P-u 2>"$e2e_tmp/groff.log"
    [ ! -s "$e2e_tmp/groff.log" ] || e2e_fail "groff on $1: $(cat "$e2e_tmp/groff.log")"
}
man_text "$usr/share/man/man1/vellium.1.gz" >"$e2e_tmp/vellium.man"
man_text "$usr/share/man/man1/rdr.1.gz" >"$e2e_tmp/rdr.man"
# Every option that a help text names is in the man page.
options_agree() {
    local option
    for option in $(grep -oE '(^|[ ,])--?[a-z][a-z-]*[a-z]' "$1" | tr -d ' ,' | sort -u); do
        grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" "$2" ||
            e2e_fail "$(basename "$2" .man)'s man page lacks $option"
    done
}
options_agree "$e2e_tmp/vellium.help" "$e2e_tmp/vellium.man"
while read -r command _; do
    grep -q "rdr $command" "$e2e_tmp/rdr.man" || e2e_fail "rdr's man page lacks rdr $command"
    "$usr/bin/rdr" "$command" --help </dev/null >"$e2e_tmp/rdr-$command.help" 2>&1 ||
        e2e_fail "rdr $command --help failed"
    options_agree "$e2e_tmp/rdr-$command.help" "$e2e_tmp/rdr.man"
done < <(awk '/^commands:/ { on = 1; next } on && !NF { exit } on' "$e2e_tmp/rdr.help")

# What XScreenSaver's settings program passes, vellium takes: each option of vellium.xml, and
# each slider at both ends.
xml=$(tr '\n' ' ' <"$usr/share/xscreensaver/config/vellium.xml")
args=()
while IFS='|' read -r arg low high; do
    if [ -n "$low" ]; then
        args+=("${arg//%/$low}" "${arg//%/$high}")
    else
        args+=("${arg//%/$e2e_tmp}")
    fi
done < <(grep -oE '<(number|string|file)[^>]*>' <<<"$xml" | sed -E \
    -e 's/.* arg="([^"]*)".* low="([^"]*)".* high="([^"]*)".*/\1|\2|\3/' \
    -e 's/.* arg="([^"]*)".*/\1/')
while read -r arg; do args+=("$arg"); done < <(grep -oE 'arg-(set|unset)="[^"]*"' <<<"$xml" |
    sed -E 's/.*="([^"]*)"/\1/')
[ "${#args[@]}" -ge 10 ] || e2e_fail "vellium.xml names only ${#args[@]} options"
for arg in "${args[@]}"; do
    # shellcheck disable=SC2086
    "$usr/bin/vellium" $arg --help >/dev/null 2>"$e2e_tmp/xml.err" ||
        e2e_fail "vellium refuses vellium.xml's \"$arg\": $(cat "$e2e_tmp/xml.err")"
done

# The menu's entries: the saver in a window, its configuration and the user's pictures, with the
# package's icon.
while IFS='|' read -r entry name exec; do
    desktop="$usr/share/applications/$entry"
    grep -qx "Name=$name" "$desktop" || e2e_fail "$entry is not named \"$name\""
    grep -qx "Exec=$exec" "$desktop" || e2e_fail "$entry does not run $exec"
    grep -qx "Icon=vellium" "$desktop" || e2e_fail "$entry has not the icon vellium"
    desktop-file-validate "$desktop" || e2e_fail "desktop-file-validate $entry"
done <<'EOF'
vellium-window.desktop|Vellium (in a window)|vellium -window
vellium-settings.desktop|Vellium Screen Saver Settings|vellium -c
vellium-add-pictures.desktop|Draw my pictures with Vellium|vellium --add-pictures %F
vellium-player.desktop|Vellium|vellium --play %f
EOF
grep -qx "MimeType=application/x-vellium-rdr;" "$usr/share/applications/vellium-player.desktop" ||
    e2e_fail "the player's entry does not open application/x-vellium-rdr"

# The saver from the package, in a window: the first run fills the user's data folder with the
# package's drawings and draws one; SIGTERM ends it at once with status 0.
export HOME="$e2e_tmp/home" XDG_CONFIG_HOME="$e2e_tmp/home/.config"
export XDG_DATA_HOME="$e2e_tmp/home/.local/share" XDG_RUNTIME_DIR="$e2e_tmp/run"
unset VELLIUM_CONFIG_DIR QT_QPA_PLATFORM XSCREENSAVER_WINDOW
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
e2e_xvfb 1024x768
"$usr/bin/vellium" -window --hide-hand >"$e2e_tmp/saver.log" 2>&1 &
saver=$!
e2e_started "$saver"
picture="$e2e_tmp/package-window.png"
e2e_wait_for_drawing "$picture" 30 || e2e_fail "no sheet with strokes in the window"
mkdir -p "$build/e2e-pictures" && cp "$picture" "$build/e2e-pictures/"
echo "picture: $build/e2e-pictures/package-window.png"
for name in "${shipped[@]}"; do
    [ -f "$XDG_DATA_HOME/vellium/$name" ] || e2e_fail "the user's data folder has no $name"
done
# Beside the package's files, only the saver's own.
for f in "$XDG_DATA_HOME/vellium/"* "$XDG_DATA_HOME/vellium/".[!.]*; do
    [ -e "$f" ] || continue
    name=$(basename "$f")
    case " ${shipped[*]} state.dat Random.lst debug.txt " in
    *" $name "*) ;;
    *) e2e_fail "the user's data folder holds $name, which the package did not ship" ;;
    esac
done
kill -TERM "$saver"
for _ in $(seq 20); do
    kill -0 "$saver" 2>/dev/null || break
    sleep 0.05
done
kill -0 "$saver" 2>/dev/null && e2e_fail "vellium still runs a second after SIGTERM"
wait "$saver"
status=$?
[ "$status" = 0 ] || e2e_fail "vellium ended with status $status: $(cat "$e2e_tmp/saver.log")"
[ -s "$XDG_DATA_HOME/vellium/state.dat" ] || e2e_fail "no state.dat after SIGTERM"
echo "package $(basename "$deb"): layout, programs and a drawing in a window"
