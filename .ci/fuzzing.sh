# Sourced by .ci/hostile and .ci/fuzz-long: the libFuzzer targets run on
# their kept corpus (fuzz/corpus/TARGET, committed) and the seeds the build
# writes, and what they find merged back into the kept corpus. Expects root
# (the checkout) and scratch (a scratch folder) to be set, and build-fuzz
# built.

# A crash, leak or time-out input is kept in build-fuzz/artifacts (the
# scratch folder goes at the end) and printed whole.
artifacts=$root/build-fuzz/artifacts
# The seeds every target starts from besides its kept corpus: the files the
# project's builder writes at build time.
seeds=$root/build-fuzz/fuzz/corpus

# fuzz SECONDS TARGET...: the targets side by side. Each replays its kept
# corpus and the seeds whole (libFuzzer runs every input of its corpus
# folders before it mutates any), then fuzzes until SECONDS have passed
# since it started, writing what adds coverage to a scratch folder
# (scratch/TARGET-new). Inputs up to 16 KiB reach every path of the reader (its window is 8 KiB)
# and keep each input's work to milliseconds; the limit of 10 s per input
# is for hangs, with room for a loaded machine. fuzz_extract's stderr (the
# tool's warnings) is closed; libFuzzer and the sanitizers report on a copy
# of it.
# The largest input a target takes: 16 KiB, and 32 KiB for fuzz_fs, whose
# seeds (a disk of each file system, its blank tracks left out) run to 31 KB.
max_len() {
    if [ "$1" = fuzz_fs ]; then echo 32768; else echo 16384; fi
}

fuzz() {
    local seconds=$1
    shift
    local target failed=0 status found artifact
    rm -rf "$artifacts"
    mkdir -p "$artifacts"
    declare -A pids
    for target in "$@"; do
        mkdir -p "$root/fuzz/corpus/$target" "$scratch/$target-new"
        local options=(-max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=10
            -print_final_stats=1 -artifact_prefix="$artifacts/$target-")
        [ "$target" = fuzz_extract ] && options+=(-close_fd_mask=2)
        "$root/build-fuzz/fuzz/$target" "${options[@]}" "$scratch/$target-new" \
            "$root/fuzz/corpus/$target" "$seeds" >"$scratch/$target.log" 2>&1 &
        pids[$target]=$!
    done
    for target in "$@"; do
        status=0
        wait "${pids[$target]}" || status=$?
        echo "-- $target: exit status $status"
        grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^Done|^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' \
            "$scratch/$target.log" || true
        found=$(find "$artifacts" -maxdepth 1 -name "$target-*" -type f)
        if [ "$status" -ne 0 ] || [ -n "$found" ]; then
            failed=1
            tail -n 60 "$scratch/$target.log"
            for artifact in $found; do
                echo "input $artifact ($(stat -c %s "$artifact") bytes):"
                od -A x -t x1z -v "$artifact"
            done
        fi
    done
    if [ "$failed" -ne 0 ]; then
        echo "fuzzing found a fault; the inputs are kept in $artifacts"
        return 1
    fi
}
# merge TARGET...: what the run found that adds coverage to the kept corpus
# and the seeds goes into fuzz/corpus/TARGET, by libFuzzer's -merge=1 into
# a folder that holds both, the files it adds there (named by their SHA-1)
# copied over. Coverage here is the edges reached, not how often
# (-use_counters=0): an input is kept for an edge that nothing kept
# reaches, which keeps the corpus to a few files a run; the fuzzing itself
# still follows the counts. A kept input is cut to its first 8 KiB (and
# kept only if that still reaches the new edge), so that the repository
# holds a few hundred KB at most; the seeds hold the large files whole.
merge() {
    local target added file name
    for target in "$@"; do
        rm -rf "$scratch/$target-merged"
        mkdir "$scratch/$target-merged"
        cp -r "$root/fuzz/corpus/$target/." "$seeds/." "$scratch/$target-merged/"
        (cd "$scratch" && "$root/build-fuzz/fuzz/$target" -merge=1 -use_counters=0 -max_len=8192 -timeout=10 \
            $([ "$target" = fuzz_extract ] && echo -close_fd_mask=2) \
            "$scratch/$target-merged" "$scratch/$target-new" >"$scratch/$target-merge.log" 2>&1) || {
            tail -n 40 "$scratch/$target-merge.log"
            return 1
        }
        added=0
        for file in "$scratch/$target-merged"/*; do
            name=$(basename "$file")
            if [ ! -e "$seeds/$name" ] && [ ! -e "$root/fuzz/corpus/$target/$name" ]; then
                cp "$file" "$root/fuzz/corpus/$target/"
                added=$((added + 1))
            fi
        done
        echo "$target: $added new inputs kept in fuzz/corpus/$target ($(ls "$root/fuzz/corpus/$target" | wc -l) files, $(du -sk "$root/fuzz/corpus/$target" | cut -f1) KB)"
    done
}
