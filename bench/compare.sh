#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-program timings with hyperfine: pencilvane-cli on one core and on all cores, against
# the decode+encode floor (decode, average to gray, encode; no filter) and ImageMagick's edge
# filter; a batch of eight large photos (throughput, CPU time, page faults, same pages on one
# core and on all); the window's run on the same batch against the command line. Prints the
# ratios.
#
#   bench/compare.sh            (builds into build-bench first)
#   RUNS=N                      timed runs per command (default 5; one warm-up run each)
set -euo pipefail
cd "$(dirname "$0")/.."

# The bundled samples and the large photos kept for tests and benchmarks.
sample_dir=$PWD/resources/Samples
large_dir=$PWD/tests/photos
samples=(bridge.jpg citrus.jpg honeybee.jpg hopper.jpg snake.png tiger.jpg)
large=(dragonfly.jpg interior.jpg)
# Every input must be there: a missing photo stops the script before anything is measured.
for f in "${samples[@]/#/$sample_dir/}" "${large[@]/#/$large_dir/}"; do
    if [[ ! -r $f ]]; then
        echo "compare.sh: missing input photo: $f" >&2
        exit 1
    fi
done

PENCILVANE_BENCH=1 ./scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPENCILVANE_BENCH=ON \
      -DPENCILVANE_TESTS=OFF >/dev/null
cmake --build build-bench --target pencilvane-cli decode_encode_floor bench_window_run >/dev/null

bin=$PWD/build-bench/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out"
all=("${samples[@]/#/$sample_dir/}" "${large[@]/#/$large_dir/}")
cores=$(nproc)
runs=${RUNS:-5}

# hyperfine only sees exit statuses; a run that wrote no page would be timed as a fast one.
# Run before every timed run of a command (--prepare): the previous run must have written all
# its pages into DIR; then DIR is emptied so that every run writes new files. "check" only
# checks, and keeps the pages.
cat >"$work/pages.sh" <<'SH'
dir=$1 want=$2 mode=${3:-}
if [[ -e $dir.ran || $mode == check ]]; then
    got=$(find "$dir" -maxdepth 1 -type f | wc -l)
    if [[ $got != "$want" ]]; then
        echo "compare.sh: a timed run wrote $got of $want pages into $dir" >&2
        exit 1
    fi
fi
[[ $mode == check ]] && exit 0
mkdir -p "$dir"
find "$dir" -maxdepth 1 -type f -delete
touch "$dir.ran"
SH
pages() { echo "bash $work/pages.sh $*"; }

echo "== One file at a time (each large photo)"
for name in "${large[@]}"; do
    f=$large_dir/$name
    mkdir -p "$work/one-$name"
    hyperfine -N -w 2 -r "$runs" --export-json "$work/one-$name.json" \
        --prepare true -n floor "$bin/decode_encode_floor $f $work/out/floor.jpg" \
        --prepare "$(pages "$work/one-$name" 1)" \
        -n pencilvane-j1 "$bin/pencilvane-cli -j1 -o $work/one-$name $f" \
        --prepare true \
        -n imagemagick "convert $f -colorspace Gray -edge 1 -negate -quality 85 $work/out/im.jpg" \
        >/dev/null
    bash "$work/pages.sh" "$work/one-$name" 1 check
    python3 - "$work/one-$name.json" "$name" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"{sys.argv[2]}: floor {r['floor']*1000:.0f} ms, pencilvane -j1 {r['pencilvane-j1']*1000:.0f} ms "
      f"({r['pencilvane-j1']/r['floor']:.2f}x the floor), ImageMagick {r['imagemagick']*1000:.0f} ms "
      f"({r['imagemagick']/r['pencilvane-j1']:.2f}x slower than pencilvane)")
PY
done

echo "== The whole set (${#all[@]} photos: samples and large)"
mkdir -p "$work/all-j1" "$work/all-jN"
hyperfine -N -w 1 -r "$runs" --export-json "$work/all.json" \
    --prepare "$(pages "$work/all-j1" ${#all[@]})" \
    -n j1 "$bin/pencilvane-cli -j1 -o $work/all-j1 ${all[*]}" \
    --prepare "$(pages "$work/all-jN" ${#all[@]})" \
    -n jN "$bin/pencilvane-cli -j$cores -o $work/all-jN ${all[*]}" >/dev/null
bash "$work/pages.sh" "$work/all-j1" ${#all[@]} check
bash "$work/pages.sh" "$work/all-jN" ${#all[@]} check
python3 - "$work/all.json" "$cores" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
c = sys.argv[2]
print(f"-j1 {r['j1']*1000:.0f} ms, -j{c} {r['jN']*1000:.0f} ms: all cores give "
      f"{r['j1']/r['jN']:.2f}x the throughput of one")
PY

# Eight large photos: the two large ones and three copies of each (cp: the same bytes under
# other names, so each copy decodes exactly as its original), alternating.
batch=$work/batch
mkdir -p "$batch" "$work/batch-j1" "$work/batch-jN"
for i in 1 2 3 4 5 6 7 8; do
    name=${large[$(((i - 1) % 2))]}
    cp "$large_dir/$name" "$batch/0$i-$name"
done
eight=("$batch"/*.jpg)
megapixels=$(identify -format '%w %h\n' "${eight[@]}" | awk '{ s += $1 * $2 } END { printf "%.1f", s / 1e6 }')

echo "== A batch of eight large photos (2 x 4 copies of ${large[*]}: $megapixels MP)"
hyperfine -N -w 1 -r "$runs" --export-json "$work/batch.json" \
    --prepare "$(pages "$work/batch-j1" 8)" \
    -n j1 "$bin/pencilvane-cli -j1 -o $work/batch-j1 ${eight[*]}" \
    --prepare "$(pages "$work/batch-jN" 8)" \
    -n jN "$bin/pencilvane-cli -j$cores -o $work/batch-jN ${eight[*]}" >/dev/null
bash "$work/pages.sh" "$work/batch-j1" 8 check
bash "$work/pages.sh" "$work/batch-jN" 8 check

# The floor: one hyperfine command per file, summed.
floor=()
for f in "${eight[@]}"; do
    floor+=(-n "floor-$(basename "$f")" "$bin/decode_encode_floor $f $work/out/floor.jpg")
done
hyperfine -N -w 1 -r "$runs" --export-json "$work/floor.json" "${floor[@]}" >/dev/null

# Page faults of one -j1 run: perf where it can count them, else GNU time's minor faults.
mkdir -p "$work/faults"
if perf stat -e page-faults -x, -o /dev/null -- true >/dev/null 2>&1; then
    faults_tool="perf stat -e page-faults"
    count_faults() {
        perf stat -e page-faults -x, -o "$work/faults.txt" -- "$@" >/dev/null
        grep page-faults "$work/faults.txt" | cut -d, -f1
    }
else
    faults_tool="/usr/bin/time -f %R (minor faults; perf is not available)"
    count_faults() {
        /usr/bin/time -f %R -o "$work/faults.txt" "$@" >/dev/null
        tail -n 1 "$work/faults.txt"
    }
fi
faults=$(count_faults "$bin/pencilvane-cli" -j1 -o "$work/faults" "${eight[@]}")
bash "$work/pages.sh" "$work/faults" 8 check
faults_startup=$(count_faults "$bin/pencilvane-cli" --version)

# The same pages on one core and on all of them.
for f in "$work/batch-j1"/*; do
    if ! cmp -s "$f" "$work/batch-jN/$(basename "$f")"; then
        echo "compare.sh: -j1 and -j$cores pages differ: $(basename "$f")" >&2
        exit 1
    fi
done

python3 - "$work/batch.json" "$work/floor.json" "$cores" "$megapixels" "$faults" \
    "$faults_startup" "$faults_tool" <<'PY'
import json, sys
batch, floor, cores, mp, faults, startup, tool = sys.argv[1:]
r = {x["command"]: x for x in json.load(open(batch))["results"]}
fl = json.load(open(floor))["results"]
mp = float(mp)
for key, label in (("j1", "-j1"), ("jN", f"-j{cores}")):
    x = r[key]
    cpu = x["user"] + x["system"]
    print(f"{label}: {x['mean']*1000:.0f} ms mean ({mp / x['mean']:.0f} MP/s); CPU: user "
          f"{x['user']*1000:.0f} ms, system {x['system']*1000:.0f} ms; system share of CPU time "
          f"{100 * x['system'] / cpu:.1f} %")
print(f"-j{cores} gives {r['j1']['mean'] / r['jN']['mean']:.2f}x the throughput of -j1")
fsum = sum(x["mean"] for x in fl)
print(f"floor (decode_encode_floor, one hyperfine command per file, sum of the {len(fl)} means): "
      f"{fsum*1000:.0f} ms; -j1 is {r['j1']['mean'] / fsum:.2f}x the floor")
print(f"page faults ({tool}), one -j1 run: {int(faults)}, {int(faults) / 8:.0f} per file "
      f"(start-up and exit alone, --version: {int(startup)})")
print(f"pages of -j1 and -j{cores}: identical (8 of 8, cmp)")
PY

echo "== The window's run on the same eight photos (Start to \"Done.\", offscreen)"
if ! "$bin/bench_window_run" --photos="$batch" --benchmark_repetitions="$runs" \
        --benchmark_format=json >"$work/window.json" 2>"$work/window.err"; then
    cat "$work/window.err" >&2
    grep -o '"error_message": "[^"]*"' "$work/window.json" >&2 || true
    echo "compare.sh: bench_window_run failed" >&2
    exit 1
fi
python3 - "$work/window.json" "$work/batch.json" "$cores" <<'PY'
import json, sys
w = json.load(open(sys.argv[1]))["benchmarks"]
cli = {x["command"]: x for x in json.load(open(sys.argv[2]))["results"]}["jN"]
cores = sys.argv[3]
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
agg = {x["aggregate_name"]: x for x in w if x.get("run_type") == "aggregate"}
runs = [x for x in w if x.get("run_type") == "iteration"]
med = agg["median"]
window = med["real_time"] * scale[med["time_unit"]]
mean = agg["mean"]
print(f"window run ({int(med['jobs'])} jobs, {int(med['files'])} files): median {window*1000:.0f} ms "
      f"over {len(runs)} runs; CPU (mean): user {mean['cpu_user_s']*1000:.0f} ms, "
      f"system {mean['cpu_system_s']*1000:.0f} ms")
ratio = window / cli["median"]
print(f"pencilvane-cli -j{cores}: median {cli['median']*1000:.0f} ms; the window takes {ratio:.2f}x "
      f"the command line's time (goal: within 1.15x: {'met' if ratio <= 1.15 else 'NOT met'})")
PY

echo "== Peak memory of one conversion (dragonfly.jpg, 13.4 MP)"
mkdir -p "$work/peak"
/usr/bin/time -f "%M KiB max resident" "$bin/pencilvane-cli" -j1 -o "$work/peak" \
    "$large_dir/dragonfly.jpg" 2>&1 >/dev/null | tail -n 1
bash "$work/pages.sh" "$work/peak" 1 check
