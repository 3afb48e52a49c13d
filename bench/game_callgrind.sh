#!/usr/bin/env bash
# Engine work per game frame: the built game plays the scripted game of
# game_two_wins.txt (as game_frames.sh does) under callgrind, and the
# instructions of the engine and the game are divided by the frames shown.
#
# usage: bench/game_callgrind.sh [BUILD_FOLDER] [TOP]
#   BUILD_FOLDER  default $BUILD_DIR, else "build"; the game must be built
#                 there (this script builds nothing)
#   TOP           how many engine functions to list by their own cost
#                 (default 15)
# Set CALLGRIND_OUT to a path to keep the profile there.
# Needs valgrind (Debian package "valgrind") and perl.
#
# What is counted: only the frame loop. Collection is on inside the calls the
# game's main loop makes each frame (IsGameOver, TickClock, PollInput,
# DrawFrame, show_screen); start-up, image loading and exit are left out. The
# frames are the calls of show_screen (the start-up's few frames included).
#
# What is not engine work, and left out (game_callgrind_cost.pl does it):
#  - the simulated console: every instruction run while a function of
#    platform/sim/ is on the call chain: the console seams it implements
#    (registers, blitter, clock, buttons, devices) and everything in
#    namespace sim, with the library code they call (locks, call_once,
#    memcpy). On the console these are the hardware's own work (the blitter
#    copies, the display) or a single load, store or system call.
#  - the frame pacing's busy-wait: present_frame polls the clock until the
#    next frame is due; on the virtual clock each poll moves time on by a
#    small step, so the number of polls (thousands a frame) measures the
#    console's idle time, not work. The loop's instructions (those of
#    present_frame, and of now_ms called from it, that run more than 16 times
#    per call) count once per frame, as one poll; the other polls are left out.
#    The short waits for the blitter and the vertical sync stay counted: their
#    register reads belong to the console, and with the simulated blitter's
#    one busy poll their own loops are a few instructions per wait.
# Target: at most 150,000 instructions per frame (about 2% of the console
# processor's time at 30 frames per second).
set -euo pipefail
# shellcheck source=bench/game_common.sh
source "$(dirname "$0")/game_common.sh"

build=$(bench_build_dir "${1:-}")
top=${2:-15}
if ! command -v valgrind >/dev/null; then
  echo "valgrind is not installed (Debian package \"valgrind\")" >&2
  exit 2
fi
bench_make_folder "$build"
profile=${CALLGRIND_OUT:-$bench_folder/callgrind.out}

status=0
BENCH_TIMEOUT=${BENCH_TIMEOUT:-1800} bench_run_game "$build" "$bench_folder" "$bench_dir/game_two_wins.txt" \
  valgrind --tool=callgrind --callgrind-out-file="$profile" \
  --dump-instr=yes --compress-strings=no --compress-pos=no --separate-callers=8 \
  --collect-atstart=no --toggle-collect='IsGameOver()' --toggle-collect='TickClock()' \
  --toggle-collect='PollInput()' --toggle-collect='DrawFrame()' --toggle-collect='show_screen()' ||
  status=$?
bench_check_run "$bench_folder" "$status" 0000200000 game_two_wins.txt
# The sources the build was made from, whose platform/sim/ the profile names.
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null)
perl "$bench_dir/game_callgrind_cost.pl" "$profile" "${source_dir:-$repo_dir}" "$top"
echo "target: at most 150000 instructions per frame"
