# Sourced by the scripts that build: runs a long, chatty step (a CMake configure or build)
# with its output kept in a log instead of on the screen, and shows the part that matters
# when it fails.
#
#   quietly LOG COMMAND...
#
# COMMAND's output (both streams) is added to LOG. On a terminal one line
# shows the build's progress ("[ 42%]" lines of the build tool) as it goes and is erased
# afterwards. When COMMAND fails, its first error with the lines that led to it and the last
# lines of LOG are printed on standard error, and COMMAND's status is returned.

quietly() {
    local log=$1
    shift
    local status=0
    if [ -t 2 ]; then
        "$@" 2>&1 | quietly_progress "$log" || status=$?
    else
        "$@" >>"$log" 2>&1 || status=$?
    fi
    [ "$status" -eq 0 ] || quietly_show_failure "$log"
    return "$status"
}

# Copies standard input to LOG, keeping one line on standard error up to date with the last
# percentage seen.
quietly_progress() {
    local log=$1 line shown=""
    while IFS= read -r line; do
        printf '%s\n' "$line" >&3
        if [[ $line =~ ^\[\ *([0-9]+)%\] ]] && [ "${BASH_REMATCH[1]}" != "$shown" ]; then
            shown=${BASH_REMATCH[1]}
            printf '\r  %s%% ' "$shown" >&2
        fi
    done 3>>"$log"
    if [ -n "$shown" ]; then printf '\r\033[K' >&2; fi
}

# The build tool's progress lines say nothing about a failure, so they are left out here.
quietly_show_failure() {
    local log=$1 first
    # Compiler and linker errors, CMake's own, and make's report of the step that failed.
    first=$(grep -n -m 1 -E ': (fatal )?error|undefined reference|CMake Error|\*\*\* ' "$log" | cut -d: -f1 || true)
    {
        if [ -n "$first" ]; then
            echo "---- the first error ($log)"
            sed -n "$((first > 12 ? first - 12 : 1)),$((first + 25))p" "$log" | grep -v -E '^\[ *[0-9]+%\]' || true
        fi
        echo "---- the end of $log"
        grep -v -E '^\[ *[0-9]+%\]' "$log" | tail -n 15 || true
        echo "----"
    } >&2
}
