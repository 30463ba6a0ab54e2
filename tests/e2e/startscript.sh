#!/bin/sh
# scripts/run.sh with cmake, ninja, dpkg-query and the saver replaced by stubs that log their
# command lines: a start builds only the saver and rdr with the job count of -j or $VELLIUM_JOBS,
# configures only a folder not configured yet (for Ninja), passes everything but -j on to the
# saver, and checks the packages with one dpkg-query call.
. "$(dirname "$0")/lib.sh"
saver_home "$@"

stubs=$work/stubs
calls=$work/calls
mkdir -p "$stubs"
# stub NAME BODY: a command NAME on the path that logs "NAME ARGS..." and runs BODY.
stub() {
    printf '#!/bin/sh\nprintf "%%s\\n" "%s $*" >> "%s"\n%s\n' "$1" "$calls" "$2" > "$stubs/$1"
    chmod +x "$stubs/$1"
}
# Every package is installed but those named in $MISSING.
stub dpkg-query 'shift 2; for p; do case " ${MISSING:-} " in *" $p "*) ;; *) echo "$p ii";; esac; done'
stub cmake 'case "$*" in "-S "*) touch "$VELLIUM_BUILD_DIR/CMakeCache.txt" "$VELLIUM_BUILD_DIR/build.ninja";; esac'
stub ninja ''
# Never as root: a set-up check that went wrong must not install anything on this machine.
stub id 'echo 1000'
stub apt-get 'exit 1'
stub sudo 'exit 1'
export PATH="$stubs:$PATH" DISPLAY=:99

b=$work/build
export VELLIUM_BUILD_DIR=$b
# configured: a build folder as cmake leaves it, with the stub saver in it.
configured() {
    rm -rf "$b"
    mkdir -p "$b"
    touch "$b/CMakeCache.txt" "$b/build.ninja"
    printf '#!/bin/sh\necho "vellium $*" >> "%s"\n' "$calls" > "$b/vellium"
    chmod +x "$b/vellium"
}
# run EXPECTED ARGS...: run.sh ARGS... logs the lines EXPECTED (joined by '|').
run() {
    expected=$1
    shift
    rm -f "$calls"
    "$source_dir/scripts/run.sh" "$@" > "$work/out" 2>&1
    got=$(grep -v '^dpkg-query' "$calls" 2>/dev/null | paste -sd '|')
    [ "$got" = "$expected" ] && pass "run.sh $*" ||
        fail "run.sh $*: ran '$got', expected '$expected'; it said: $(cat "$work/out")"
}

# The job count of the environment is the test's own to set.
unset VELLIUM_JOBS
jobs=$(nproc)
configured
run "cmake --build $b -j 3 --target vellium --target rdr|vellium -window" -j 3 -window
run "cmake --build $b -j 2 --target vellium --target rdr|vellium /c" /c -j2
run "cmake --build $b -j $jobs --target vellium --target rdr|vellium /s"
run "cmake --build $b -j 7 --target vellium --target rdr|vellium -window a b" -window "a b" -j 7
VELLIUM_JOBS=5 run "cmake --build $b -j 5 --target vellium --target rdr|vellium /p 12" /p 12
VELLIUM_JOBS=5 run "cmake --build $b -j 4 --target vellium --target rdr|vellium /s" -j 4

# A folder not configured yet is configured once, for Ninja, then built.
rm -rf "$b"
mkdir -p "$b"
run "cmake -S $source_dir -B $b -DVELLIUM_WERROR=ON -G Ninja|cmake --build $b -j 3 --target vellium --target rdr" -j 3
[ -f "$b/CMakeCache.txt" ] || fail "the stub cmake did not configure"

# A job count that is no positive whole number ends the start before the saver.
configured
for bad in 0 x -window; do
    rm -f "$calls"
    "$source_dir/scripts/run.sh" -j "$bad" > "$work/out" 2>&1
    status=$?
    [ "$status" -ne 0 ] && ! grep -q '^vellium' "$calls" 2>/dev/null && pass "-j $bad is refused" ||
        fail "-j $bad: status $status, ran $(paste -sd '|' "$calls")"
done
rm -f "$calls"
"$source_dir/scripts/run.sh" -j > "$work/out" 2>&1 && fail "a -j without a count is taken"

# The set-up check is one dpkg-query call for every package; a missing one is named in the one
# line a user without root rights runs.
rm -f "$calls"
"$source_dir/scripts/setup.sh" > "$work/out" 2>&1 || fail "setup.sh fails with every package present"
[ "$(grep -c '^dpkg-query' "$calls")" -eq 1 ] && pass "one dpkg-query call" ||
    fail "setup.sh called dpkg-query $(grep -c '^dpkg-query' "$calls") times"
MISSING="lintian cmake" "$source_dir/scripts/setup.sh" > "$work/out" 2>&1
status=$?
[ "$status" -eq 1 ] && grep -qx '  sudo apt-get install -y cmake lintian' "$work/out" &&
    pass "the missing packages are named" ||
    fail "setup.sh with cmake and lintian missing: status $status, said: $(cat "$work/out")"
for p in lintian desktop-file-utils ninja-build; do
    grep -q "^dpkg-query .* $p\( \|$\)" "$calls" || fail "setup.sh does not check $p"
done
finish
