#!/bin/sh
# Removes the Wine prefix of this run.
. "$(dirname "$0")/lib.sh"
if [ -f "$wine_dir/prefix" ]; then
    WINEPREFIX=$(cat "$wine_dir/prefix")
    export WINEPREFIX
    wineserver -k 2>/dev/null
    case $WINEPREFIX in
    */vellium-wine.*) rm -rf "$WINEPREFIX" ;;
    esac
    rm -f "$wine_dir/prefix"
fi
unset WINEPREFIX
finish
