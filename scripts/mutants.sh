#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Mutation check, by hand (not part of CI): each patch in scripts/mutants/ plants one known fault
# in a copy of the tree, and the tests that guard that behaviour must fail for it (KILLED). A
# patch's first lines say what it breaks, which targets to build and which tests to run.
#
#   scripts/mutants.sh                  every mutant
#   scripts/mutants.sh 03 07            only those (by number or name)
#
# The copy and its build stay in build-mutants/ (MUTANTS_DIR), so later runs rebuild only what a
# patch touches; ccache is used when installed. JOBS (default 2) tests run at once. A mutant's
# tests stop at its first failure unless KEEP_GOING=1, which names every test that kills it
# (slower: some of them wait half a minute for a cancel that never comes). Exit status:
# 0 when every mutant was killed, 1 when one survived, 2 when the check itself could not run
# (a patch that no longer applies, a mutant that does not build, the unmutated tests failing).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${MUTANTS_DIR:-$root/build-mutants}
jobs=${JOBS:-2}
copy=$work/src
build=$work/build

patches=()
if [ $# -eq 0 ]; then
    patches=("$root"/scripts/mutants/*.patch)
else
    for want in "$@"; do
        match=("$root"/scripts/mutants/"$want"*.patch)
        [ -e "${match[0]}" ] || { echo "no mutant $want" >&2; exit 2; }
        patches+=("${match[@]}")
    done
fi

field() { sed -n "s/^# $2: //p" "$1" | head -n 1; }

# The tracked files as they stand in the working tree; only files that differ are written, so
# the build sees a fresh time on exactly the files a patch changed (or a revert restored).
sync_copy() {
    mkdir -p "$copy"
    (cd "$root" && git ls-files -z) | while IFS= read -r -d '' f; do
        [ -f "$root/$f" ] || continue
        if ! cmp -s "$root/$f" "$copy/$f"; then
            mkdir -p "$(dirname "$copy/$f")"
            cp "$root/$f" "$copy/$f"
        fi
    done
}

mkdir -p "$work"

sync_copy
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$copy" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPENCILVANE_TESTS=ON \
    -DPENCILVANE_BENCH=OFF "${launcher[@]}" >"$work/configure.log" 2>&1 ||
    { echo "configure failed: $work/configure.log" >&2; exit 2; }

# Runs the tests matching regex; answers ctest's status, with the failed tests in $work/failed.
run_tests() {
    local regex=$1 log=$2 status=0 stop=(--stop-on-failure)
    [ "${KEEP_GOING:-0}" = 1 ] && stop=()
    ctest --test-dir "$build" -R "$regex" --no-tests=error -j "$jobs" --timeout 300 \
        "${stop[@]}" >"$log" 2>&1 || status=$?
    sed -n '/tests FAILED:/,$p' "$log" |
        sed -En 's/^[[:space:]]*[0-9]+ - ([^ ]+).*/\1/p' >"$work/failed"
    return "$status"
}

# The unmutated tree must pass what each mutant is judged by, or a kill would mean nothing.
all_targets=()
all_tests=()
for p in "${patches[@]}"; do
    read -ra t <<<"$(field "$p" targets)"
    all_targets+=("${t[@]}")
    all_tests+=("$(field "$p" tests)")
done
echo "baseline: building ${all_targets[*]}"
cmake --build "$build" --target "${all_targets[@]}" >"$work/baseline-build.log" 2>&1 ||
    { echo "the unmutated tree does not build: $work/baseline-build.log" >&2; exit 2; }
baseline_regex=$(IFS='|'; echo "${all_tests[*]}")
if ! run_tests "$baseline_regex" "$work/baseline-tests.log"; then
    echo "the unmutated tree fails its tests: $work/baseline-tests.log" >&2
    exit 2
fi

results=()
worst=0
for p in "${patches[@]}"; do
    name=$(basename "$p" .patch)
    read -ra targets <<<"$(field "$p" targets)"
    regex=$(field "$p" tests)
    log=$work/$name.log
    sync_copy
    echo "$name: $(sed -n '1s/^# //p' "$p")"
    if ! patch -d "$copy" -p1 --quiet --forward --no-backup-if-mismatch <"$p" >"$log" 2>&1; then
        result="PATCH FAILED"
        worst=2
    elif ! cmake --build "$build" --target "${targets[@]}" >>"$log" 2>&1; then
        result="BUILD FAILED"
        worst=2
    elif run_tests "$regex" "$log.tests"; then
        result="SURVIVED"
        [ "$worst" -ge 1 ] || worst=1
    else
        result="KILLED by $(paste -sd ' ' "$work/failed")"
    fi
    echo "  $result"
    results+=("$(printf '%-36s %s' "$name" "$result")")
done
sync_copy  # leave the copy unmutated

echo
printf '%-36s %s\n' "mutant" "result"
printf '%s\n' "${results[@]}"
exit "$worst"
