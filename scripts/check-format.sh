#!/bin/sh
# Checks that every C++ file of the tree (*.cpp, *.h; folders starting with "." or "build" are
# not read) is as clang-format with the repository's .clang-format leaves it. Prints what differs
# and exits 1 otherwise; `clang-format -i FILE` fixes a file.
#
#   scripts/check-format.sh [ROOT]
set -eu
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
command -v clang-format >/dev/null || {
    echo "check-format: clang-format is missing (scripts/setup.sh installs it)" >&2
    exit 2
}
cd "$root"
find . \( -name '.?*' -o -name 'build*' \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) \
    -exec clang-format --dry-run -Werror {} +
