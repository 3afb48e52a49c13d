# shellcheck shell=bash
# Shared by the game benchmarks (sourced, not run): the build folder, a
# folder of the game's own to run in, and one headless run of the built
# program on the virtual clock with an input script, checked afterwards.

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(dirname "$bench_dir")

# The build folder: the first argument, else $BUILD_DIR, else "build"; a
# relative path is taken from the current folder, else from the repository.
bench_build_dir() {
  local dir=${1:-${BUILD_DIR:-build}}
  if [ ! -d "$dir" ] && [ -d "$repo_dir/$dir" ]; then dir=$repo_dir/$dir; fi
  if [ ! -x "$dir/game/solvarn" ] || [ ! -d "$dir/game/gfx" ]; then
    echo "no built game in $dir (build it first: cmake --build $dir --target solvarn)" >&2
    return 1
  fi
  (cd "$dir" && pwd)
}

# Makes bench_folder, a fresh folder with the game's art, removed when the
# calling script exits (call it directly, not in a subshell).
bench_make_folder() {
  local build=$1
  bench_folder=$(mktemp -d /tmp/solvarn_bench_XXXXXX) || return 1
  # shellcheck disable=SC2064
  trap "rm -rf '$bench_folder'" EXIT
  cp -r "$build/game/gfx" "$build/game/smalfont.bmp" "$bench_folder/"
}

# The first processor this process may run on, for pinning to one core.
bench_first_cpu() {
  local list
  list=$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status 2>/dev/null)
  list=${list%%[,-]*}
  echo "${list:-0}"
}

# Runs the program once in `folder` with an input script, from a clean
# "stat.dat": bench_run_game BUILD FOLDER SCRIPT [COMMAND...]. The optional
# command runs the program (a profiler, taskset). Extra SIM_ settings come
# from BENCH_FRAMES_DIR and BENCH_FRAMES. Output goes to FOLDER/output.txt;
# the exit status is the program's (124 when it ran for longer than
# BENCH_TIMEOUT seconds, default 300).
bench_run_game() {
  local build=$1 folder=$2 script=$3
  shift 3
  rm -f "$folder/stat.dat"
  local frames_env=(-u SIM_FRAMES_DIR -u SIM_FRAMES)
  if [ -n "${BENCH_FRAMES_DIR:-}" ]; then
    frames_env=(SIM_FRAMES_DIR="$BENCH_FRAMES_DIR" SIM_FRAMES="$BENCH_FRAMES")
  fi
  (cd "$folder" && env "${frames_env[@]}" SIM_HEADLESS=1 SIM_CLOCK=virtual SIM_INPUT="$script" \
     SDL_AUDIODRIVER=dummy _="$folder/solvarn" \
     timeout "${BENCH_TIMEOUT:-300}" "$@" "$build/game/solvarn" >"$folder/output.txt" 2>&1)
}

# The wins and losses "stat.dat" holds, as ten digits (each byte is its digit
# plus 59), or nothing when there is no such file.
bench_wins_losses() {
  [ -f "$1/stat.dat" ] && head -c 10 "$1/stat.dat" | tr 'klmnopqrst' '0123456789'
}

# Checks a finished run: exit status 0 and the statistics the script leads to.
bench_check_run() {
  local folder=$1 status=$2 want=$3 what=$4
  if [ "$status" -ne 0 ]; then
    echo "$what: the game ended with status $status (124: it did not end; the script may no longer fit the game)" >&2
    tail -5 "$folder/output.txt" >&2
    return 1
  fi
  local got
  got=$(bench_wins_losses "$folder")
  if [ "$got" != "$want" ]; then
    echo "$what: \"stat.dat\" holds wins and losses ${got:-(none)}, not $want: the script did not play as planned" >&2
    return 1
  fi
}

# The number of the last frame an input script names.
bench_script_last_frame() {
  awk '!/^[ \t]*(#|$)/ { if ($1 ~ /^\+/) f += substr($1, 2); else f = $1 } END { print f + 0 }' "$1"
}

# Runs the game once, writing its frames from a little before the end of its
# script, and prints how many frames it presented (the last frame's number
# plus one). Fails when the run fails its check.
bench_count_frames() {
  local build=$1 folder=$2 script=$3 want=$4 last from status=0
  last=$(bench_script_last_frame "$script")
  from=$((last > 50 ? last - 50 : 0))
  rm -rf "$folder/frames"
  mkdir -p "$folder/frames"
  BENCH_FRAMES_DIR=$folder/frames BENCH_FRAMES="$from-$((last + 100000))" \
    bench_run_game "$build" "$folder" "$script" || status=$?
  bench_check_run "$folder" "$status" "$want" "$(basename "$script")" || return 1
  local newest
  newest=$(find "$folder/frames" -name "frame-*.png" -printf "%f\n" | sort | tail -1)
  rm -rf "$folder/frames"
  if [ -z "$newest" ]; then
    echo "$(basename "$script"): the game ended before frame $from of its script" >&2
    return 1
  fi
  newest=${newest#frame-}
  newest=${newest%.png}
  echo $((10#$newest + 1))
}
