#!/usr/bin/env bash
# Frame rate of the whole program: the built game plays the scripted game of
# game_two_wins.txt headless on the virtual clock, RUNS times, pinned to one
# core, and the frames it presented are divided by the time taken.
#
# usage: bench/game_frames.sh [BUILD_FOLDER] [RUNS]
#   BUILD_FOLDER  default $BUILD_DIR, else "build"; the game must be built
#                 there (this script builds nothing)
#   RUNS          default 5
#
# Two figures: whole runs (start-up and exit included), and the frame loop
# alone, for which as many runs of game_exit_at_once.txt (start-up, a few
# frames, exit) are timed and taken away, frames and time. Target: the frame
# loop at 2,000 frames per second or more.
set -euo pipefail
# shellcheck source=bench/game_common.sh
source "$(dirname "$0")/game_common.sh"

build=$(bench_build_dir "${1:-}")
runs=${2:-5}
case $runs in '' | *[!0-9]* | 0) echo "RUNS must be a positive number, not \"$runs\"" >&2; exit 2 ;; esac
bench_make_folder "$build"
game=$bench_dir/game_two_wins.txt
quick=$bench_dir/game_exit_at_once.txt
two_wins=0000200000
none=0000000000

pin=()
cpu=$(bench_first_cpu)
if command -v taskset >/dev/null; then pin=(taskset -c "$cpu"); fi

# Times `runs` checked runs of a script: prints the total seconds of wall
# clock and of processor time (user and system).
time_runs() {
  local script=$1 want=$2 status i real user sys
  local total_real=0 total_cpu=0 TIMEFORMAT='%3R %3U %3S'
  for ((i = 0; i < runs; i++)); do
    status=0
    { time bench_run_game "$build" "$bench_folder" "$script" "${pin[@]}" 2>/dev/null; } \
      2>"$bench_folder/time.txt" || status=$?
    bench_check_run "$bench_folder" "$status" "$want" "$(basename "$script")" || exit 1
    read -r real user sys <"$bench_folder/time.txt"
    total_real=$(awk -v a="$total_real" -v b="$real" 'BEGIN { print a + b }')
    total_cpu=$(awk -v a="$total_cpu" -v b="$user" -v c="$sys" 'BEGIN { print a + b + c }')
  done
  echo "$total_real $total_cpu"
}

# Untimed first: the checks, the frame counts, warm caches.
game_frames=$(bench_count_frames "$build" "$bench_folder" "$game" "$two_wins")
quick_frames=$(bench_count_frames "$build" "$bench_folder" "$quick" "$none")

game_times=$(time_runs "$game" "$two_wins")
quick_times=$(time_runs "$quick" "$none")
read -r game_real game_cpu <<<"$game_times"
read -r quick_real quick_cpu <<<"$quick_times"

awk -v runs="$runs" -v gf="$game_frames" -v qf="$quick_frames" -v cpu="${pin:+$cpu}" \
    -v gr="$game_real" -v gc="$game_cpu" -v qr="$quick_real" -v qc="$quick_cpu" '
function rate(frames, seconds) { return seconds > 0 ? sprintf("%.0f", frames / seconds) : "-" }
BEGIN {
  where = cpu == "" ? "unpinned" : "pinned to CPU " cpu
  printf "solvarn headless on the virtual clock, %d runs %s\n", runs, where
  printf "scripted game: %d frames; start-up and exit alone: %d frames\n", gf, qf
  printf "%-30s %12s %14s\n", "seconds a run", "wall clock", "processor"
  printf "%-30s %12.3f %14.3f\n", "  scripted game", gr / runs, gc / runs
  printf "%-30s %12.3f %14.3f\n", "  start-up and exit", qr / runs, qc / runs
  printf "%-30s %12s %14s\n", "frames per second", "", ""
  printf "%-30s %12s %14s\n", "  whole runs", rate(gf * runs, gr), rate(gf * runs, gc)
  printf "%-30s %12s %14s\n", "  frame loop", rate((gf - qf) * runs, gr - qr), rate((gf - qf) * runs, gc - qc)
  print "target: the frame loop at 2000 frames per second or more (processor time: other"
  print "load on the machine does not count)"
}'
