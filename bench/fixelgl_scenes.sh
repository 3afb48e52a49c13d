#!/usr/bin/env bash
# Frames per second of the three renderer scenes of fixelgl_scenes.h (a lit,
# smooth, textured mesh of 2,000 triangles; 200 large textured quads; 10,000
# small triangles) at 320 x 240, on the engine's renderer and on Mesa's
# off-screen renderer with softpipe and with llvmpipe on one thread, side by
# side, each pinned to one core, as the median of five runs of processor time.
#
# usage: bench/fixelgl_scenes.sh [BUILD_FOLDER] [CPU]
#   BUILD_FOLDER  default $BUILD_DIR, else "build"; configured with
#                 -DENGINE_BENCH=ON (bench_fixelgl_scenes is built here)
#   CPU           the core to pin to, default 2
#
# Targets: faster than softpipe on every scene; at least as fast as one-thread
# llvmpipe on the mesh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${BUILD_DIR:-build}}
cpu=${2:-2}
case $cpu in '' | *[!0-9]*) echo "CPU must be a core number, not \"$cpu\"" >&2; exit 2 ;; esac

cmake --build "$build" -j4 --target bench_fixelgl_scenes >/dev/null
ours=$build/bench/bench_fixelgl_scenes
# Mesa is linked only into its own program, never into the engine.
mesa=$build/bench/fixelgl_scenes_mesa
g++ -std=c++17 -O2 -Wall -Wextra -I"$here" "$here/fixelgl_scenes_mesa.cpp" -o "$mesa" \
  $(pkg-config --cflags --libs osmesa)

pin=(taskset -c "$cpu")
declare -A fps
# Google Benchmark's median of five repetitions; items per second are frames
# per second of processor time.
while IFS=, read -r name _ _ _ _ _ items _; do
  scene=${name#\"BM_Scene/}
  scene=${scene%_median\"}
  fps[ours_$scene]=$items
done < <(SIM_HEADLESS=1 "${pin[@]}" "$ours" --benchmark_repetitions=5 --benchmark_min_time=0.5 \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null | grep '_median"')
while read -r scene value; do fps[softpipe_$scene]=$value; done \
  < <(GALLIUM_DRIVER=softpipe "${pin[@]}" "$mesa")
while read -r scene value; do fps[llvmpipe_$scene]=$value; done \
  < <(GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=0 "${pin[@]}" "$mesa")

printf '%-6s %10s %10s %10s %12s %12s\n' scene ours softpipe llvmpipe1 ours/soft ours/llvm1
for scene in mesh quads small; do
  o=${fps[ours_$scene]:-0} s=${fps[softpipe_$scene]:-0} l=${fps[llvmpipe_$scene]:-0}
  awk -v n="$scene" -v o="$o" -v s="$s" -v l="$l" 'BEGIN {
    printf "%-6s %10.1f %10.1f %10.1f %12.2f %12.2f\n", n, o, s, l, (s > 0 ? o / s : 0), (l > 0 ? o / l : 0) }'
done
