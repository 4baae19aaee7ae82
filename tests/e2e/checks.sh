# Sourced by the end-to-end scripts: named checks, counted, and the summary
# that decides the script's exit status.
passed=0 failed=0

check() {  # check NAME CONDITION-COMMAND...
    local name=$1; shift
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $name"; fi
}

finish() {  # prints the counts; exits 0 only when nothing failed
    echo "$passed passed, $failed failed"
    test "$failed" -eq 0
    exit
}
