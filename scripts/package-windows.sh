#!/bin/sh
# Makes the Windows package of Vellium: builds vellium.scr with MinGW-w64 (the win32 preset,
# without tests, in build-win32-package/ or $VELLIUM_WIN32_PACKAGE_DIR), strips it, and zips it
# with the shipped drawings, preview.bmp, settings.html and INSTALL.txt into
# vellium-VERSION-windows.zip there. The same sources give the same zip: the files carry the
# time of the last commit (or $SOURCE_DATE_EPOCH). Prints the path of the zip.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELLIUM_WIN32_PACKAGE_DIR:-$root/build-win32-package}
command -v x86_64-w64-mingw32-g++ >/dev/null || {
    echo "package-windows.sh: MinGW-w64 is missing (scripts/setup.sh installs it)" >&2
    exit 1
}
cmake -S "$root" -B "$build" -G Ninja --toolchain "$root/cmake/mingw-w64-x86_64.cmake" \
    -DVELLIUM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${VELLIUM_JOBS:-$(nproc)}" >/dev/null
# The version is the last word of the name under which the saver is listed (string 1).
version=$(sed -n 's/^1 "Vellium \(.*\)"$/\1/p' "$root/resources/strings.txt")
name=vellium-$version-windows
stage=$build/$name
rm -rf "$stage" "$build/$name.zip"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/vellium.scr" "$build/vellium.scr"
cp "$root"/data/*.rdr "$root/data/preview.bmp" "$root/data/settings.html" "$stage/"
# Notepad wants CR LF.
sed 's/$/\r/' >"$stage/INSTALL.txt" <<TEXT
Vellium $version for Windows
============================

Vellium is a screen saver that repaints drawings stroke by stroke: a white sheet of
paper on a dark grey desk, and a hand with a pencil that lays the colour down.

Installing
----------
1. Unpack this folder where it can stay and where you may write, for instance
   C:\\Vellium. The drawings (*.rdr), preview.bmp and settings.html stay beside
   vellium.scr: the saver reads its drawings from its own folder, and keeps the
   drawing in progress (state.dat) and its list of drawings shown (Random.lst) there.
2. Right-click vellium.scr and choose Install. Windows opens the Screen Saver settings
   with Vellium chosen; Settings opens its own settings, Preview shows it at once.

Or copy vellium.scr into the Windows system folder (C:\\Windows\\System32), where the
Screen Saver settings list it; then tell it where its drawings are: add the line
DataPath=C:\\Vellium under [Configuration] in Vellium.ini in the Windows folder
(C:\\Windows\\Vellium.ini; the settings dialog makes the file the first time you press OK).

Settings
--------
The settings dialog chooses the display mode, the speeds, the pause between drawings and
the drawings shown; Help opens settings.html. Press N while the saver runs to go on to the
next drawing.

Removing
--------
Choose another screen saver, delete the folder (and vellium.scr from the system folder if
you copied it there) and C:\\Windows\\Vellium.ini.
TEXT
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}
stamp=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
(cd "$build" && find "$name" -type f | LC_ALL=C sort >"$build/$name.list" &&
    cmake -E tar cf "$name.zip" --format=zip --mtime="$stamp UTC" --files-from="$build/$name.list")
rm -f "$build/$name.list"
echo "$build/$name.zip"
