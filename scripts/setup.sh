#!/bin/sh
# Installs the Debian packages that building, testing and running Vellium need.
# Idempotent: packages already present are not installed again. The check is one dpkg-query
# call, so that a start with everything present is not held up.
set -eu

PACKAGES="build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
libpng-dev qt6-base-dev libgl-dev xvfb xdotool x11-utils clang-14 libclang-rt-14-dev
libjpeg62-turbo-dev librsvg2-bin hershey-fonts-data libx11-dev libxext-dev libxrender-dev xauth imagemagick
dpkg-dev file groff-base desktop-file-utils lintian xscreensaver passwd clang-format
g++-mingw-w64-x86-64 wine wine64 libavcodec-dev libavformat-dev libswscale-dev libavutil-dev"

# dpkg-query names only the packages it knows (and fails for the others), so what is missing is
# every package not listed as installed (the second letter of its status).
# shellcheck disable=SC2086
installed=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' $PACKAGES 2>/dev/null |
    awk 'substr($2, 2, 1) == "i" { printf " %s", $1 }') || true
missing=""
for p in $PACKAGES; do
    case "$installed " in
    *" $p "*) ;;
    *) missing="$missing $p" ;;
    esac
done

if [ -z "$missing" ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "Vellium needs these packages. Install them with:"
    echo "  sudo apt-get install -y$missing"
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing
