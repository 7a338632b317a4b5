#!/bin/sh
# The run-sample target: runs d88extract on the sample set in a fresh folder
# and lists what it wrote, then d88fs ls and get on the sample disk with a
# file system (its files go to FOLDER/files), and says how to run both on
# one's own file.
#
#   sh run-sample.sh D88EXTRACT SAMPLE.d88 FOLDER D88FS SAMPLE-FS.d88
#
# d88extract writes its Japanese messages as Shift_JIS bytes. When the locale
# (LC_ALL, else LC_CTYPE, else LANG) names UTF-8 and iconv is there, its
# output is shown converted to UTF-8, so that a UTF-8 terminal reads it;
# otherwise as it is. d88fs writes UTF-8 itself. The status is d88extract's,
# or iconv's when only the conversion failed, or d88fs's when only it failed.

if [ $# -ne 5 ]; then
    echo "Usage: $0 D88EXTRACT SAMPLE.d88 FOLDER D88FS SAMPLE-FS.d88" >&2
    exit 1
fi
tool=$1
image=$2
folder=$3
fstool=$4
fsimage=$5

ctype=${LC_ALL:-${LC_CTYPE:-${LANG:-}}}
convert=no
case $ctype in
*[Uu][Tt][Ff]-8* | *[Uu][Tt][Ff]8*)
    command -v iconv >/dev/null 2>&1 && convert=yes
    ;;
esac
pipe='2>&1 | iconv -f SHIFT_JIS -t UTF-8'

rm -rf "$folder" && mkdir -p "$folder" && cd "$folder" || exit 1

if [ "$convert" = yes ]; then
    # Both streams through one conversion: d88extract flushes standard output
    # before it writes to standard error, so the lines keep their order. The
    # tool's status comes out on descriptor 4, around the pipe.
    exec 3>&1
    status=$({ { "$tool" "$image" 2>&1; echo $? >&4; } | iconv -f SHIFT_JIS -t UTF-8 >&3; } 4>&1)
    converted=$?
    exec 3>&-
    if [ "$status" -eq 0 ] && [ "$converted" -ne 0 ]; then
        status=$converted
    fi
else
    "$tool" "$image"
    status=$?
fi

echo
echo "The files are in $folder:"
ls -l
echo
echo "d88fs: the files of any disk, here of $fsimage:"
echo "\$ d88fs ls $fsimage"
"$fstool" ls "$fsimage"
listed=$?
echo "\$ d88fs get -C files $fsimage"
"$fstool" get -C files "$fsimage"
got=$?
if [ "$status" -eq 0 ]; then
    [ "$listed" -ne 0 ] && status=$listed
    [ "$got" -ne 0 ] && [ "$status" -eq 0 ] && status=$got
fi
echo
echo "To extract your own D88 file, run d88extract in an empty folder:"
echo "  mkdir my-disks && cd my-disks"
if [ "$convert" = yes ]; then
    echo "  $tool /path/to/your.d88 $pipe"
else
    echo "  $tool /path/to/your.d88"
    echo "(on a UTF-8 terminal, add: $pipe)"
fi
echo "To list and get the files of any disk:"
echo "  $fstool ls /path/to/your.d88"
echo "  $fstool get -C my-files /path/to/your.d88"
exit "$status"
