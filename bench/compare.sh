#!/usr/bin/env bash
# Whole-program timings with hyperfine: pencilvane-cli on one core and on all cores, against
# the decode+encode floor (decode, average to gray, encode; no filter) and ImageMagick's edge
# filter. Prints the ratios.
#
#   bench/compare.sh            (builds into build-bench first)
set -euo pipefail
cd "$(dirname "$0")/.."

PENCILVANE_BENCH=1 ./scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPENCILVANE_BENCH=ON \
      -DPENCILVANE_TESTS=OFF >/dev/null
cmake --build build-bench --target pencilvane-cli decode_encode_floor >/dev/null

bin=$PWD/build-bench/bin
photos=${PHOTOS:-$PWD/../shared/photos}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out"
mapfile -t all < <(ls "$photos"/samples/*.jpg "$photos"/samples/*.png "$photos"/large/*.jpg)
large=("$photos"/large/*.jpg)
cores=$(nproc)
runs=${RUNS:-10}

echo "== One file at a time (each large photo)"
for f in "${large[@]}"; do
    name=$(basename "$f")
    hyperfine -N -w 2 -r "$runs" --export-json "$work/one-$name.json" \
        -n floor "$bin/decode_encode_floor $f $work/out/floor.jpg" \
        -n pencilvane-j1 "$bin/pencilvane-cli -j1 -o $work/out $f" \
        -n imagemagick "convert $f -colorspace Gray -edge 1 -negate -quality 85 $work/out/im.jpg" \
        >/dev/null
    python3 - "$work/one-$name.json" "$name" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"{sys.argv[2]}: floor {r['floor']*1000:.0f} ms, pencilvane -j1 {r['pencilvane-j1']*1000:.0f} ms "
      f"({r['pencilvane-j1']/r['floor']:.2f}x the floor), ImageMagick {r['imagemagick']*1000:.0f} ms "
      f"({r['imagemagick']/r['pencilvane-j1']:.2f}x slower than pencilvane)")
PY
done

echo "== The whole set (${#all[@]} photos)"
hyperfine -N -w 1 -r "$runs" --export-json "$work/all.json" \
    -n j1 "$bin/pencilvane-cli -j1 -o $work/out ${all[*]}" \
    -n "j$cores" "$bin/pencilvane-cli -j$cores -o $work/out ${all[*]}" >/dev/null
python3 - "$work/all.json" "$cores" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
c = sys.argv[2]
print(f"-j1 {r['j1']*1000:.0f} ms, -j{c} {r['j'+c]*1000:.0f} ms: all cores give "
      f"{r['j1']/r['j'+c]:.2f}x the throughput of one")
PY

echo "== Peak memory of one conversion (dragonfly.jpg, 13.4 MP)"
/usr/bin/time -f "%M KiB max resident" "$bin/pencilvane-cli" -j1 -o "$work/out" \
    "$photos/large/dragonfly.jpg" 2>&1 >/dev/null | tail -n 1
