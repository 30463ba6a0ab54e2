#!/bin/sh
# Checks that every #include "folder/..." between folders follows the layer table: each file
# belongs to the longest unit (a folder, or one file named with or without its extension) that
# holds it, and may include only files of its own unit and of the units its line of the table
# names.
#
#   scripts/check-layers.sh [ROOT [TABLE]]
#
# ROOT: the source tree (default: this repository); TABLE: a Markdown file whose ```layers block
# is the table (default: ROOT/docs/architecture.md, where its syntax is explained). Folders
# starting with "." or "build" and test fixtures (folders named "fixtures") are not read. Prints
# one line per wrong include and exits 1; exits 2 when the table itself is wrong.
set -eu
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
table=${2:-$root/docs/architecture.md}
[ -d "$root" ] || {
    echo "check-layers: no folder $root" >&2
    exit 2
}
[ -f "$table" ] || {
    echo "check-layers: no table $table" >&2
    exit 2
}
shown=$table
table=$(cd "$(dirname "$table")" && pwd)/$(basename "$table")

cd "$root"
find . \( -name '.?*' -o -name 'build*' -o -name fixtures \) -prune -o -type f \
    \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | LC_ALL=C sort |
    awk -v table="$table" -v shown="$shown" '
function fail_table(msg) {
    print "check-layers: " shown ": " msg > "/dev/stderr"
    bad_table = 1
}
# The unit of a path: the longest unit equal to it (with or without its extension) or holding it.
function unit_of(path,    p, u, best) {
    p = path
    sub(/\.[^.\/]*$/, "", p)
    best = ""
    for (u in is_unit)
        if ((p == u || path == u || substr(p, 1, length(u) + 1) == u "/") &&
            length(u) > length(best))
            best = u
    return best
}
# Adds (sign 1) or removes (sign 0) what a token of a rule names, into allowed[unit, target].
function apply(unit, token, sign,    u, base, n, i, words) {
    if (token == "-") return
    if (token == "*") {
        for (u in is_unit) allowed[unit, u] = sign
        return
    }
    if (substr(token, 1, 1) == "@") {
        if (!(token in group)) { fail_table("no group " token); return }
        n = split(group[token], words, " ")
        for (i = 1; i <= n; i++) apply(unit, words[i], sign)
        return
    }
    if (token ~ /\/\*\*$/) {
        base = substr(token, 1, length(token) - 3)
        if (!(base in is_unit)) { fail_table("no unit " base); return }
        for (u in is_unit)
            if (u == base || substr(u, 1, length(base) + 1) == base "/") allowed[unit, u] = sign
        return
    }
    if (!(token in is_unit)) { fail_table("no unit " token); return }
    allowed[unit, token] = sign
}
BEGIN {
    inside = 0
    while ((getline line < table) > 0) {
        if (!inside) { if (line ~ /^```layers[ \t]*$/) inside = 1; continue }
        if (line ~ /^```/) break
        sub(/#.*/, "", line)
        if (line ~ /^[ \t]*$/) continue
        if (line ~ /->/) {
            n = split(line, w, " ")
            if (n != 3 || w[2] != "->") { fail_table("not \"file -> include\": " line); continue }
            excepted[w[1], w[3]] = 1
            exceptions[++nexc] = w[1] SUBSEP w[3]
        } else if (line ~ /^@/) {
            n = split(line, w, " ")
            if (n < 2 || w[2] != "=") { fail_table("not \"@group = units\": " line); continue }
            g = ""
            for (i = 3; i <= n; i++) g = g " " w[i]
            group[w[1]] = g
        } else {
            colon = index(line, ":")
            if (!colon) { fail_table("not \"unit: units\": " line); continue }
            name = substr(line, 1, colon - 1)
            gsub(/[ \t]/, "", name)
            if (name in is_unit) fail_table("unit " name " twice")
            is_unit[name] = 1
            rule[name] = substr(line, colon + 1)
            order[++nunits] = name
        }
    }
    close(table)
    if (!nunits) fail_table("no ```layers block with units")
    for (k = 1; k <= nunits; k++) {
        u = order[k]
        n = split(rule[u], w, " ")
        if (!n) fail_table("unit " u " names nothing (write - for nothing)")
        for (i = 1; i <= n; i++)
            if (substr(w[i], 1, 1) == "!") apply(u, substr(w[i], 2), 0)
            else apply(u, w[i], 1)
    }
    if (bad_table) exit 2
    wrong = 0
}
{
    file = $0
    from = unit_of(file)
    if (from == "") {
        print file ": in no unit of the layer table"
        wrong++
        next
    }
    lineno = 0
    while ((getline line < file) > 0) {
        lineno++
        if (line !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
        inc = line
        sub(/^[^"]*"/, "", inc)
        sub(/".*/, "", inc)
        if (index(inc, "/") == 0) continue
        to = unit_of(inc)
        if (to == from || ((from, to) in allowed && allowed[from, to])) continue
        if ((file, inc) in excepted) { used[file, inc] = 1; continue }
        if (to == "") print file ":" lineno ": #include \"" inc "\": in no unit of the layer table"
        else print file ":" lineno ": #include \"" inc "\": " from " may not use " to
        wrong++
    }
    close(file)
}
END {
    if (bad_table) exit 2
    for (i = 1; i <= nexc; i++)
        if (!(exceptions[i] in used)) {
            split(exceptions[i], w, SUBSEP)
            print "check-layers: note: " w[1] " no longer includes " w[2] \
                  "; its exception can go" > "/dev/stderr"
        }
    if (wrong) {
        print "check-layers: " wrong " finding(s) against the layer table of " shown
        exit 1
    }
}'
