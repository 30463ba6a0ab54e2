#!/bin/sh
# Builds the Debian package of Vellium: sets up, builds the programs (the default optimised
# build with debugging information, which the package strips) without tests and benchmarks in
# build-package/ (or $VELLIUM_PACKAGE_DIR), runs cpack -G DEB there and lintian on the package
# (an error of lintian fails; its warnings are shown). Prints the path of the .deb.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELLIUM_PACKAGE_DIR:-$root/build-package}
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DVELLIUM_BUILD_TESTS=OFF -DVELLIUM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
if [ ! -f "$build/libvellium_qt.a" ]; then
    echo "package.sh: the Qt backend was not built, so the saver would show on no screen" >&2
    exit 1
fi
rm -f "$build"/vellium_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/vellium_*.deb)
if command -v lintian >/dev/null; then
    lintian --fail-on error "$deb" >&2
else
    echo "package.sh: lintian is missing (scripts/setup.sh installs it), the package is unchecked" >&2
fi
echo "$deb"
