# Shared by the shell tests: source it, then call `fail "what"` for every failed check and end with
# `finish "name of the test"`, which prints PASS or the count of failures and exits 0 or 1.
# `scratch_dir PARENT` makes a folder removed when the test ends (in $scratch).
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
finish() {
    if [ "$failures" -gt 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "PASS: $*"
    exit 0
}
scratch_dir() {
    scratch=$(mktemp -d "$1/test.XXXXXX") || exit 1
    trap '[ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT
}
