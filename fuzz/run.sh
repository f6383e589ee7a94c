#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzzers (clang, libFuzzer, ASan + UBSan) and runs each for SECONDS.
#   fuzz/run.sh SECONDS [TARGET...]     targets: picture samplelist paths settings pagefile
#                                       (default: all)
# FUZZ_JOBS=N runs N targets at once (default 1). Each fuzzer starts from its seeds and the
# inputs that once failed (fuzz/regressions/TARGET), grows its corpus in build-fuzz/corpus/TARGET
# and leaves what it finds in build-fuzz/artifacts/TARGET/. Exit status 1 when any found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(picture samplelist paths settings pagefile)
jobs=${FUZZ_JOBS:-1}
build=build-fuzz

./scripts/install-deps.sh
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPENCILVANE_FUZZ=ON \
      -DPENCILVANE_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      "${launcher[@]}" >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

# The fuzzers' files (inputs written to be loaded, settings files) go to memory when it can.
scratch=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/pvfuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

run() {
    local t=$1 seeds=fuzz/seeds/$1 extra=()
    [ "$t" = picture ] && seeds=$build/fuzz/picture-seeds
    # QSettings keeps every file it read in a process-wide cache, which libFuzzer takes for a
    # possible leak after each input and checks at a cost of 20 times the input's own time.
    # Leaks there are still caught: the sanitized suite runs this target's inputs under LSan.
    [ "$t" = settings ] && extra=(-detect_leaks=0)
    mkdir -p "$build/corpus/$t" "$build/artifacts/$t" "fuzz/regressions/$t"
    mkdir -p "$scratch/$t"
    TMPDIR="$scratch/$t" "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=20 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" "${extra[@]}" \
        "$build/corpus/$t" "$seeds" "fuzz/regressions/$t" >"$build/fuzz-$t.log" 2>&1
}

declare -A status
pids=()
for t in "${targets[@]}"; do
    run "$t" &
    pids+=("$!:$t")
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
done
failed=0
for p in "${pids[@]}"; do
    s=0
    wait "${p%%:*}" || s=$?
    status[${p#*:}]=$s
done

# One line a target: what -print_final_stats and the last status line say.
for t in "${targets[@]}"; do
    log=$build/fuzz-$t.log
    done_line=$(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -1 || true)
    printf '%-10s execs %s  exec/s %s  cov %s  ft %s  corpus %s files  %s\n' "$t" \
        "$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")" \
        "$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")" \
        "$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")" \
        "$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")" \
        "$(find "$build/corpus/$t" -type f | wc -l)" \
        "$([ "${status[$t]}" -eq 0 ] && echo ok || echo "FOUND A FAULT: see $log")"
    [ "${status[$t]}" -eq 0 ] || failed=1
done
exit "$failed"
