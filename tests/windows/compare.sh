#!/usr/bin/env bash
# compare.sh LINUX_BUILD WINDOWS_BUILD [REALDISKS]: runs d88extract, every
# mode of d88info and of d88fs, built for Linux and for Windows (under
# Wine), on the same inputs in fresh folders, and compares the exit status,
# standard output, standard error and every file left, byte for byte. The
# inputs: the sample set, the real disks (a note says when there are none), disk B with every byte value in
# its files, the sample under a Japanese name; for d88fs the sample FAT12
# disk, disks with Japanese file names and the real disks (every file
# listed read with cat, every image with flat); then a second run into a folder
# that already holds the files (identical files are left alone, others are
# replaced), and an input named IPL, which d88extract must not replace.
# Wine should run with a wineserver kept alive (wineserver -p) and
# WINEDEBUG=-all. Prints one line per difference; exits 1 on any.
set -u
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
realdisks=${3:-$(cd "$(dirname "$0")/../../../shared/realdisks" 2>/dev/null && pwd)}
wine=${WINE:-wine}
work=$(mktemp -d "${TMPDIR:-/tmp}/d88wincmp.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
cases=0

fail() {
    echo "DIFFERS: $*"
    failures=$((failures + 1))
}

# run SIDE FOLDER TOOL ARGS...: the tool of one side in FOLDER, its
# status and output kept beside FOLDER in status, out and err.
run() {
    local side=$1 folder=$2 tool=$3
    shift 3
    local command=("$linux/$tool")
    [ "$side" = windows ] && command=("$wine" "$windows/$tool.exe")
    (cd "$folder" && timeout 120 "${command[@]}" "$@" >../out 2>../err </dev/null
     echo $? >../status)
}

# compare NAME TOOL ARGS...: both sides in fresh folders of their own.
compare() {
    local name=$1
    shift
    local at="$work/case$cases"
    cases=$((cases + 1))
    mkdir -p "$at/linux/files" "$at/windows/files"
    run linux "$at/linux/files" "$@"
    run windows "$at/windows/files" "$@"
    local differences
    differences=$(diff -r "$at/linux" "$at/windows" 2>&1 | head -5)
    [ -z "$differences" ] || fail "$name: $differences"
    last="$at"
}

# The inputs, the Japanese name written as UTF-8 escapes.
inputs="$work/inputs"
mkdir -p "$inputs"
cp "$linux/sample.d88" "$inputs/sample.d88"
"$linux/make_byte_values" "$inputs/byte-values.d88"
japanese=$(printf '\343\202\262\343\203\274\343\203\240.d88')
cp "$linux/sample.d88" "$inputs/$japanese"
files=("$inputs/sample.d88" "$inputs/byte-values.d88" "$inputs/$japanese")
realcount=0
if [ -n "$realdisks" ]; then
    for disk in "$realdisks"/*.[dD]88 "$realdisks"/*.[dD]77; do
        [ -f "$disk" ] && files+=("$disk") && realcount=$((realcount + 1))
    done
fi
# Without them the comparison is far narrower: said at the start and at
# the end, so that a passing run without them is not taken for a full one.
if [ "$realcount" -eq 0 ]; then
    missing="no real disks at ${3:-../shared/realdisks beside the clone}: compared without them"
    echo "NOTE: $missing"
fi

for file in "${files[@]}"; do
    base=$(basename "$file")
    compare "d88extract $base" d88extract "$file"
    [ "$base" = byte-values.d88 ] && game="$last/windows/files/GAME"
    compare "d88info $base" d88info "$file"
    for mode in --check --json --ids; do
        compare "d88info $mode $base" d88info "$mode" "$file"
    done
    compare "d88info --map $base" d88info --map map.svg "$file"
done

# Disk B's GAME holds every byte value, as written on Linux.
if ! grep -q $'\x0a' "$game" 2>/dev/null || ! grep -q $'\x1a' "$game"; then
    fail "byte-values.d88: GAME lacks 0x0A or 0x1A bytes"
fi

# d88fs on the sample FAT12 disk, disks with Shift_JIS and katakana names
# (make_fs_names) and the real disks: ls, ls --json, get, flat of every
# image and cat of every file the Linux tool lists.
cp "$linux/sample-fs.d88" "$inputs/sample-fs.d88"
"$linux/make_fs_names" "$inputs/fs-names.d88"
fsfiles=("$inputs/sample-fs.d88" "$inputs/fs-names.d88")
for disk in "$realdisks"/*.d88 "$realdisks"/*.D77; do
    [ -f "$disk" ] && fsfiles+=("$disk")
done
for file in "${fsfiles[@]}"; do
    base=$(basename "$file")
    compare "d88fs ls $base" d88fs ls "$file"
    compare "d88fs ls --all $base" d88fs ls --all "$file"
    compare "d88fs ls --json $base" d88fs ls --json "$file"
    listing="$last/linux/out"
    compare "d88fs get $base" d88fs get "$file"
    [ "$base" = fs-names.d88 ] && named="$last/windows/files"
    for image in $(jq -r '.images[].index' "$listing"); do
        compare "d88fs flat $base $image" d88fs flat "$file" "$image"
    done
    jq -r '.images[] | .index as $image | .files[] | select(.deleted != true) |
           "\($image):\(.path)"' "$listing" |
        while IFS= read -r wanted; do
            compare "d88fs cat $base $wanted" d88fs cat "$file" "$wanted"
        done
done
# The names are Unicode on Windows: kanji, katakana and hiragana from
# Shift_JIS, half-width katakana from JIS X 0201 (diff -r compared them
# with the Linux names; these are the names they must be).
for name in 0/漢字.TXT 0/ゲーム.BIN 0/ﾒﾓ 0/日本/ひらがな.DAT 1/ｶﾅ.BIN 1/ｹﾞｰﾑ; do
    [ -f "$named/$name" ] || fail "d88fs get fs-names.d88 on windows: no file $name"
done

# A second run into a folder that holds the files: those that hold the
# right bytes stay as they are (the same file), the others are replaced.
for side in linux windows; do
    folder="$work/again/$side/files"
    mkdir -p "$folder"
    run "$side" "$folder" d88extract "$inputs/sample.d88"
    printf 'other bytes' >"$folder/GAME"
    ls -i "$folder" | sort -k2 >"$work/again/$side.before"
    run "$side" "$folder" d88extract "$inputs/sample.d88"
    ls -i "$folder" | sort -k2 >"$work/again/$side.after"
    # Every file but GAME keeps its inode; GAME gets a new one.
    changed=$(join -1 2 -2 2 "$work/again/$side.before" "$work/again/$side.after" |
              awk '$2 != $3 { print $1 }' | tr '\n' ' ')
    [ "$changed" = "GAME " ] || fail "second run on $side: replaced: ${changed:-nothing}"
    rm "$work/again/$side.before" "$work/again/$side.after"
done
differences=$(diff -r "$work/again/linux" "$work/again/windows" 2>&1 | head -5)
[ -z "$differences" ] || fail "second run: $differences"
cases=$((cases + 1))

# An input named IPL, in the folder the files go to: refused, left as it
# was.
for side in linux windows; do
    folder="$work/ipl/$side/files"
    mkdir -p "$folder"
    cp "$inputs/sample.d88" "$folder/IPL"
    run "$side" "$folder" d88extract IPL
    cmp -s "$folder/IPL" "$inputs/sample.d88" || fail "IPL on $side: the input was changed"
done
grep -q 'cannot write IPL: it is the input file' "$work/ipl/windows/err" ||
    fail "IPL on windows: not refused"
differences=$(diff -r "$work/ipl/linux" "$work/ipl/windows" 2>&1 | head -5)
[ -z "$differences" ] || fail "input named IPL: $differences"
cases=$((cases + 1))

echo "$cases cases compared ($realcount real disks), $failures differing"
[ "$realcount" -gt 0 ] || echo "NOTE: $missing"
[ "$failures" -eq 0 ]
