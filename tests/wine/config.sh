#!/bin/sh
# vellium.scr /c under Wine, run from the folder of its drawings as the package ships it: the
# dialog of template 2003 opens with the drawings beside it (an empty DataPath is the saver's own
# folder) and the display modes that Wine's DirectDraw lists; a check box changed with its
# mnemonic and OK write Vellium.ini through the real profile functions, in the Windows folder.
. "$(dirname "$0")/lib.sh"
wine_need wine wineserver Xvfb xdotool import
use_prefix
start_xvfb 800x600x24
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
for name in cat teapot tree owl; do cp "$source_dir/data/$name.rdr" "$data_dir/"; done
shots=$wine_dir/$test_name
rm -rf "$shots"
mkdir -p "$shots"
use_saver_in_data
write_settings
ini=$drive_c/windows/Vellium.ini
grep -qi '^ResumeDrawing' "$ini" && fail "the settings file holds ResumeDrawing already"

# The combo box's list is sized through its window, which a trace of SetWindowPos shows.
relay='HKCU\Software\Wine\Debug'
(cd "$drive_c" && wine reg add "$relay" /v RelayInclude /t REG_SZ /d user32.SetWindowPos /f) \
    >/dev/null 2>&1
WINEDEBUG=+relay
start_saver /c
WINEDEBUG=-all
if id=$(wait_window "The Vellium Screen Saver 4.0" 30); then
    pass "the dialog \"The Vellium Screen Saver 4.0\" opened"
else
    fail "no dialog"
    finish
fi
sleep 1.5
import -window "$id" "$shots/dialog.png"
screenshot "$shots/screen.png"
# Res&ume: unchecked from its default of 1; Enter: the default button, OK.
xdotool windowfocus --sync "$id" 2>/dev/null
xdotool key alt+u
sleep 0.5
xdotool key Return
if wait_gone "$saver_pid" 20; then pass "OK ends the dialog"; else fail "the dialog did not end on OK"; fi
(cd "$drive_c" && wine reg delete "$relay" /v RelayInclude /f) >/dev/null 2>&1
# SetWindowPos(combo, 0, 0, 0, width, 200, ...): the 200 pixels the dialog asks for its list.
grep -q 'Call user32.SetWindowPos([0-9a-f]*,0*,0*,0*,[0-9a-f]*,[0-9a-f]*000000c8,' \
    "$wine_dir/$test_name.out" && pass "the display modes' list is 200 pixels high" ||
    fail "the combo box's window was not sized for its list"
tr -d '\r' <"$ini" >"$shots/Vellium.ini"
cat "$shots/Vellium.ini"
grep -q '^ResumeDrawing=0$' "$shots/Vellium.ini" && pass "the check box's change is written" ||
    fail "ResumeDrawing=0 not written"
grep -q '^Speed=50$' "$shots/Vellium.ini" && grep -q '^Delay=' "$shots/Vellium.ini" &&
    pass "OK writes the dialog's values" || fail "Speed and Delay not written"
grep -q '^Debug=1$' "$shots/Vellium.ini" && pass "the rest of the file is kept" ||
    fail "Debug=1 lost"
grep -q '^DataPath' "$shots/Vellium.ini" && fail "OK wrote a DataPath"
# The log lives in the data folder: the saver's own, which holds the drawings it listed.
grep -q 'owl.rdr' "$data_dir/debug.txt" 2>/dev/null &&
    pass "the drawings beside the saver are its drawings" ||
    fail "no drawings found beside the saver (see $data_dir)"

# The NT family keeps the password in the desktop's own locker: /a has nothing to change and
# ends at once, as does a role the library does not know.
for role in "/a 0" "/x"; do
    # shellcheck disable=SC2086
    start_saver $role
    wait_gone "$saver_pid" 20 && pass "$role ends at once" || fail "$role did not end"
done
finish
