# Sourced by the CI scripts: `step NAME COMMAND...` runs the command, prints
# how long it took and keeps the line for the summary that .ci/run prints at
# the end (in the file CI_TIMES names, when set). A command that fails stops
# the script (set -e), its time printed first.
step() {
    local name=$1
    shift
    local step_started=$SECONDS status=0
    echo "== ${CI_STEP_PREFIX:-}$name"
    "$@" || status=$?
    local line
    line=$(printf '%-52s %5d s%s' "${CI_STEP_PREFIX:-}$name" $((SECONDS - step_started)) \
        "$([ "$status" -eq 0 ] || echo "  (failed: exit status $status)")")
    echo "-- $line"
    if [ -n "${CI_TIMES:-}" ]; then
        echo "$line" >>"$CI_TIMES"
    fi
    return "$status"
}
