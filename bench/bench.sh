#!/usr/bin/env bash
# Measures soundpath on this machine and prints one table:
#   - idle CPU of the running program beside that of bench/idle_floor (the same library window
#     and drivers doing nothing), averaged over ROUNDS turns of IDLE_SECONDS each, for the Linux
#     program and for the Windows program under Wine (the floor cross-built against the same
#     patched library, Wine's server counted, drawn through Wine's default renderer);
#   - time from start to the window being mapped and named by its process (_NET_WM_PID, which
#     the program sets right after the library has mapped it); peak resident memory after a few
#     clicks;
#   - wall time of one two-point synthesis run beside the sum of its pauses;
#   - how it answers, for the Linux program through PulseAudio and through PipeWire, and for the
#     Windows program under Wine through PulseAudio: how many of TAPS taps (press and release
#     sent together) leave a disc; from a right tap to the first sound heard and from a DEL tap
#     to silence, median and worst of TRIALS; and the gaps in a two-point run while every core
#     is kept busy by other processes. Under Wine the same is measured of Wine's own floor
#     (bench/wine_floor.cpp: a tone through the same audio API, and through DirectSound), which
#     the Windows program's delays are held to. The Linux program also plays a two-point run
#     held still for 40 ms HOLDS times (its gaps, and the hold each follows), and answers again
#     QUIET_AFTER seconds after the last hold.
# Delays are read off a real-time recording of the sound server's sink, whose clock is tied to
# the wall clock by short beeps played straight into it before, between and after the events
# (bench/delays.cpp); the beeps between show the method's own error.
# The Windows program also plays IDLE_RUNS two-point runs in a row on the idle machine, each of
# which must have no gap at all, and Wine's WASAPI floor plays its tone for as long each time.
# Beside each program a thread on each core notes when the machine stopped one for longer than
# 10 ms (bench/stalls.cpp): a run in which it did says so, and an idle run's gaps then count
# apart.
#   bench/bench.sh [--short]
# --short runs every step once, at its smallest (for test.sh: that it works end to end, not its
# figures): its runs go along two points 20 pixels apart, the Linux program answers through
# PipeWire alone, the load's busy loops run at the lowest priority, so that it can run beside the
# tests, and its three parts (the Linux program; the Windows program; Wine's floor) run at once,
# each with its own X server, home and Wine prefix, one busy run at a time.
# BUILD_DIR (default build) and WINDOWS_BUILD (a tree of scripts/build-windows.sh; by default
# build-windows, built here) say which programs are measured.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
busy_nice=0 busy_loops=$(nproc) short=0
path=(200 100 600 400) # the runs' two points, as the end-to-end tests play them
if [ "${1:-}" = --short ]; then
  short=1
  IDLE_SECONDS=${IDLE_SECONDS:-1} ROUNDS=${ROUNDS:-1} TRIALS=${TRIALS:-1} TAPS=${TAPS:-2}
  IDLE_RUNS=${IDLE_RUNS:-1} HOLDS=${HOLDS:-2} QUIET_AFTER=${QUIET_AFTER:-2}
  path=(390 290 410 310)
  # Beside the tests a core is left to them (see the load below).
  busy_nice=19 busy_loops=$(($(nproc) > 1 ? $(nproc) - 1 : 1))
fi
IDLE_SECONDS=${IDLE_SECONDS:-10}
ROUNDS=${ROUNDS:-3}
TRIALS=${TRIALS:-7}
TAPS=${TAPS:-10}
IDLE_RUNS=${IDLE_RUNS:-10}
HOLDS=${HOLDS:-20}
QUIET_AFTER=${QUIET_AFTER:-10}
build=$(realpath "${BUILD_DIR:-build}")
windows=$(realpath -m "${WINDOWS_BUILD:-build-windows}")
[ -x "$build/soundpath" ] || scripts/setup.sh test >/dev/null
ensure_packages xdotool x11-utils pipewire pipewire-bin wireplumber dbus-daemon

xvfb_pid=""
work=$(mktemp -d /tmp/soundpath-bench-XXXXXX)
trap 'kill $(jobs -p) $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/run"
cp "$build/crosshair.bmp" "$build/sound.wav" "$work/run/"
read -ra allegro_libs <<<"$(pkg-config --libs allegro)"
g++ -O2 -Wall -Wextra bench/idle_floor.cpp -o "$work/run/idle_floor" "${allegro_libs[@]}" -lX11
gcc -O2 -Wall -shared -fPIC bench/runtimer.c -o "$work/runtimer.so" -ldl
g++ -O2 -Wall -Wextra -std=c++17 -Itests/e2e -Isrc bench/delays.cpp tests/e2e/capture.cpp \
  -o "$work/delays"
g++ -O2 -Wall -Wextra bench/discs.cpp -o "$work/discs" -lX11
g++ -O2 -Wall -Wextra -std=c++17 -Itests/e2e bench/stalls.cpp tests/e2e/core_watch.cpp \
  -o "$work/stalls" -pthread
read -r nominal_ms nominal_steps fade_ms < <("$work/delays" --two-point-run "${path[@]}")
pipewire_plugin=$(pipewire_alsa_plugin)
# Raw sound on standard input and output: PipeWire 1.x asks for it, 0.3 takes it so.
pw_raw=()
help=$(pw-record --help 2>&1) || true
[[ $help != *--raw* ]] || pw_raw=(--raw)

# The Windows release and the floor built for Windows, and the tests' Wine prefix.
[ -n "${WINDOWS_BUILD:-}" ] || scripts/build-windows.sh "$windows" >/dev/null
cmake --build "$windows/exe" --target idle_floor wine_floor >/dev/null
mkdir -p "$work/win"
zips=("$windows"/dist/soundpath-*-windows-x64.zip)
(cd "$work/win" && cmake -E tar xf "${zips[0]}")
cp "$windows/exe/idle_floor.exe" "$windows/exe/wine_floor.exe" "$work/win/soundpath/"
cp "$windows/exe/wine_floor.exe" "$work/win/soundpath/wine_floor_dsound.exe"
# Each part has a copy of the tests' Wine prefix, whose server is its own, even beside the tests.
tests_prefix=$(scripts/wineprefix.sh)
hz=$(getconf CLK_TCK)

ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
now_ms() { date +%s%3N; }
# The place on the screen of the program's window ($window): Wine centres it, the library's X11
# port leaves it at 0, 0.
origin() {
  xwininfo -id "$window" |
    awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
      END { print x, y }'
}

# start PROGRAM [PRELOAD [WRAPPER]]: runs it in its folder and waits for its window; sets pid,
# window (its id) and map_ms.
start() {
  local t0
  t0=$(now_ms)
  # shellcheck disable=SC2086 # the optional wrapper ($3) is a command and its arguments
  (cd "$(dirname "$1")" && exec env LD_PRELOAD="${2:-}" SOUNDPATH_RUNTIMER="$work/runs.txt" \
    ${3:-} "$1" 2>"$HOME/program.err") &
  pid=$!
  wait_for_window "$pid" 60 || fail "no window from $1; it said: $(tail -n 5 "$HOME/program.err")"
  map_ms=$(($(now_ms) - t0))
}
# ESC until it ends, and then its window goes. Under Wine the keys go to the window only once
# Wine has made it active, which the pointer coming over it does not always do: if the first is
# lost, a click in the window (where the pointer is) makes it active, as it would for a person.
quit() {
  local tries=0
  while kill -0 "$pid" 2>/dev/null; do
    [ "$tries" -lt 20 ] || fail "ESC did not end the program"
    [ "$tries" -eq 0 ] || xdotool click 1 sleep 0.2
    tries=$((tries + 1))
    xdotool keydown Escape sleep 0.1 keyup Escape
    for _ in $(seq 10); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  wait "$pid" 2>/dev/null || true
  wait_until --every 0.01 10 "the window $window of process $pid to go" window_gone "$window" ||
    exit 1
}
# Idle CPU over IDLE_SECONDS of the process $pid, plus that of the processes named in $extra.
idle_cpu() {
  xdotool mousemove "${1:-400}" "${2:-300}"
  sleep 2
  local a b p
  a=$(ticks "$pid"); for p in ${extra:-}; do a=$((a + $(ticks "$p"))); done
  sleep "$IDLE_SECONDS"
  b=$(ticks "$pid"); for p in ${extra:-}; do b=$((b + $(ticks "$p"))); done
  awk -v d=$((b - a)) -v hz="$hz" -v s="$IDLE_SECONDS" 'BEGIN { printf "%.2f", 100 * d / hz / s }'
}
sleep_ms() { sleep "$(awk -v ms="$1" 'BEGIN { print (ms > 0 ? ms : 0) / 1000 }')"; }
average() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.2f", s / n }'; }
add() { awk -v a="$1" -v b="$2" 'BEGIN { print a + b }'; }

# ---- idle CPU, start, memory and the run's length: the Linux program ---------------------------
# Its sound goes to ALSA's file plugin here: these measure time, CPU and memory, not the sound.
# Prints FLOOR_CPU SOUNDPATH_CPU MAP_MS RSS_KIB RUN_MS.
linux_program() {
  printf 'pcm.!default {\n type file\n slave.pcm "null"\n file "%s"\n format "wav"\n}\n' \
    "$HOME/capture.wav" >"$HOME/.asoundrc"
  # Idle CPU at this level is a few percent and the machine's own noise is of the same order, so
  # the two programs take turns, ROUNDS times each, and their totals are compared.
  floor_sum=0
  sp_sum=0
  for _ in $(seq "$ROUNDS"); do
    start "$work/run/idle_floor"
    floor_sum=$(add "$floor_sum" "$(idle_cpu)")
    quit
    start "$build/soundpath"
    sp_sum=$(add "$sp_sum" "$(idle_cpu)")
    quit
  done
  floor_cpu=$(average "$floor_sum" "$ROUNDS")
  sp_cpu=$(average "$sp_sum" "$ROUNDS")

  start "$build/soundpath" "$work/runtimer.so"
  sp_map=$map_ms
  sleep 1  # the window is mapped a moment before the loop starts reading the mouse
  xdotool mousemove "${path[0]}" "${path[1]}" mousedown 1 sleep 0.1 mouseup 1 sleep 0.2
  xdotool mousemove "${path[2]}" "${path[3]}" mousedown 1 sleep 0.1 mouseup 1 sleep 0.2
  rss=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  xdotool mousedown 3 sleep 0.1 mouseup 3
  sleep_ms $((nominal_ms + 1200))
  quit
  read -r run_ms run_steps < <(tail -n 1 "$work/runs.txt")
  [ "$run_steps" = "$nominal_steps" ] ||
    echo "warning: the run made $run_steps adjustments, not $nominal_steps" >&2
  echo "$floor_cpu $sp_cpu $sp_map $rss $run_ms"
}

# ---- how it answers, through each sound server --------------------------------------------------
# answer NAME SERVER PROGRAM [WRAPPER]: one run of PROGRAM with its sound going to SERVER
# (pulse or pipewire), recorded from the server's sink; prints one table row a measure.
answer() {
  local name=$1 server=$2 dir ox oy i x y seen=0 taps=$TAPS busy=() rec player stalls
  [[ $name != *floor* ]] || taps=0 # a floor draws nothing
  dir=$(mktemp -d "$work/answer-XXXXXX") # a path without spaces, for the servers' arguments
  # It runs in a subshell of its own, $(answer ...): should it fail midway, the sound server, the
  # recorder, the player and the program end with it rather than run on.
  trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
  if [ "$server" = pulse ]; then
    start_pulse "$dir/server" || return 1
    printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$HOME/.asoundrc"
    parec -d capture.monitor --format=s16le --rate=44100 --channels=2 --latency-msec=5 \
      --raw >"$dir/recording.raw" &
    rec=$!
  else
    start_pipewire "$dir/server" || return 1
    printf 'pcm_type.pipewire { lib "%s" }\npcm.!default { type pipewire }\n' \
      "$pipewire_plugin" >"$HOME/.asoundrc"
    pw-record --target capture -P '{ stream.capture.sink=true }' --rate 44100 --channels 2 \
      --format s16 --latency 5ms "${pw_raw[@]}" - >"$dir/recording.raw" &
    rec=$!
  fi
  # An idle null sink may hold its first block for up to 2 s.
  wait_until 10 "the first recorded sound in $dir/recording.raw" test -s "$dir/recording.raw" ||
    return 1
  "$work/stalls" >"$dir/stalls" &
  stalls=$!
  # The beeps go through a player that is already connected, so that its start costs nothing.
  "$work/delays" --beep >"$dir/beep.raw"
  mkfifo "$dir/beeps"
  if [ "$server" = pulse ]; then
    pacat --latency-msec=5 --raw --format=s16le --rate=44100 --channels=2 <"$dir/beeps" &
  else
    pw-play --target capture --latency 5ms --rate 44100 --channels 2 --format s16 \
      "${pw_raw[@]}" - <"$dir/beeps" &
  fi
  player=$!
  exec 4>"$dir/beeps"
  beep() { sleep 0.6; echo "beep $(now_ms)" >>"$dir/events"; cat "$dir/beep.raw" >&4; sleep 0.4; }

  # held_up: a run while the program is held still, as a busy desktop holds a player (stopped for
  # 40 ms HOLDS times, 0.3 to 0.8 s apart); then, QUIET_AFTER seconds after the last hold, how it
  # answers.
  held_up() {
    local began last
    began=$(now_ms)
    echo "heldrun $began" >>"$dir/events"
    xdotool mousedown 3 sleep 0.06 mouseup 3
    for ((i = 0; i < HOLDS; i++)); do
      sleep_ms $((300 + RANDOM % 500))
      last=$(now_ms)
      echo "hold $last" >>"$dir/events"
      kill -STOP "$pid" && sleep 0.04 && kill -CONT "$pid"
    done
    # The holds have made the run longer; a DEL that comes before its end is not acted on.
    sleep_ms $((began + nominal_ms + 2000 - $(now_ms)))
    xdotool keydown Delete sleep 0.06 keyup Delete
    sleep_ms $((last + QUIET_AFTER * 1000 - $(now_ms) - 1000))
    for ((i = 0; i < (TRIALS + 1) / 2; i++)); do
      beep
      echo "backsound $(now_ms)" >>"$dir/events"
      xdotool mousedown 3 sleep 0.06 mouseup 3
      sleep_ms $((fade_ms + 600))
      echo "backsilence $(now_ms)" >>"$dir/events"
      xdotool keydown Delete sleep 0.06 keyup Delete
    done
    beep
  }

  start "$3" "" "${4:-}"
  read -r ox oy < <(origin)
  sleep 1
  xdotool mousemove $((ox + 400)) $((oy + 300))
  beep
  local places=()
  for ((i = 0; i < taps; i++)); do
    x=$((60 + (i % 5) * 160)) y=$((120 + (i / 5) * 200))
    places+=("$x" "$y")
    xdotool mousemove $((ox + x)) $((oy + y)) sleep 0.15 click 1 sleep 0.15
  done  # taps: press and release at once
  sleep 0.5
  [ "$taps" -eq 0 ] || seen=$("$work/discs" "$window" "${places[@]}")
  xdotool keydown Delete sleep 0.06 keyup Delete
  for i in $(seq "$TRIALS"); do
    beep
    # Pressed for 60 ms, as a person clicks: a program that misses taps still sees these.
    echo "sound $(now_ms)" >>"$dir/events"
    xdotool mousedown 3 sleep 0.06 mouseup 3
    sleep_ms $((fade_ms + 600)) # with no point, the run is its fade
    echo "silence $(now_ms)" >>"$dir/events"
    xdotool keydown Delete sleep 0.06 keyup Delete
  done
  beep
  xdotool mousemove $((ox + path[0])) $((oy + path[1])) mousedown 1 sleep 0.06 mouseup 1 sleep 0.2
  xdotool mousemove $((ox + path[2])) $((oy + path[3])) mousedown 1 sleep 0.06 mouseup 1 sleep 0.3
  if [[ -n ${4:-} && $name != *DirectSound* ]]; then
    for ((i = 0; i < IDLE_RUNS; i++)); do
      echo "idlerun $(now_ms)" >>"$dir/events"
      xdotool mousedown 3 sleep 0.06 mouseup 3
      sleep_ms $((nominal_ms + 300))
      # A floor's tone plays on until DEL; a beep is placed better in silence.
      [[ $name != *floor* ]] || xdotool keydown Delete sleep 0.06 keyup Delete
      beep
    done
  fi
  # Each loop rests for half a millisecond in every ten: a virtual machine whose every core
  # computes flat out stops one of them at a time (docs/measuring.md), which no desktop does.
  # One part's busy run at a time, so that the loops never fill every core.
  exec 5>"$work/busy.lock"
  flock -w 120 5 || { echo "bench: $name: no turn for the busy run in 120 s" >&2; return 1; }
  for i in $(seq "$busy_loops"); do
    # shellcheck disable=SC2016 # the loop's own variables
    (exec nice -n "$busy_nice" bash -c 'exec 3<> <(:) # read from it waits out its timeout
      while :; do
        t=${EPOCHREALTIME/./} && end=$((t + 9500))
        while ((t < end)); do t=${EPOCHREALTIME/./}; done
        read -rt 0.0005 -u 3 || :
      done') &
    busy+=($!)
  done
  echo "run $(now_ms)" >>"$dir/events"
  xdotool mousedown 3 sleep 0.06 mouseup 3
  sleep_ms $((nominal_ms + 500))
  kill "${busy[@]}"
  flock -u 5
  kill -0 "$rec" 2>/dev/null || { echo "bench: $name: the recorder ended in the busy run" >&2; return 1; }
  xdotool keydown Delete sleep 0.06 keyup Delete
  beep
  [ -n "${4:-}" ] || held_up
  quit
  [ -z "${4:-}" ] || within 30 "Wine's server to end" wineserver -w || return 1
  exec 4>&-
  # A recorder on a busy machine writes what it has heard a little late: the last beep is given
  # time to reach the file.
  sleep 1
  kill "$rec" "$player" "$stalls" 2>/dev/null || true
  wait_until 10 "the recorder, the player and the stall watch to end" \
    ended "$rec" "$player" "$stalls" || return 1
  wait "$rec" "$player" "$stalls" 2>/dev/null || true # collected: the shell says nothing of them
  stop_server "$dir/server"
  local result
  if ! result=$("$work/delays" --path "${path[@]}" "$dir/recording.raw" "$dir/events" \
    "$dir/stalls"); then
    echo "$result" >&2
    echo "bench: $name: an answer never came" >&2
    return 1
  fi
  # Under Wine the target is Wine's own floor, a minimal program's, plus 10 ms.
  local target="target <= 25, worst <= 35"
  [ -z "${4:-}" ] || target="target: Wine's floor + 10"
  [[ $name != *floor* ]] || target="Wine's floor"
  awk -v n="$name" -v seen="$seen" -v taps="$taps" -v target="$target" -v holds="$HOLDS" \
    -v after="$QUIET_AFTER" '
    { count[$1] = $2; median[$1] = $3; worst[$1] = $4
      list[$1] = substr($0, index($0, "(") + 1); sub(/\)$/, "", list[$1]) }
    END {
      if (taps > 0) printf "%-44s %7d of %d\n", n ": taps that left a disc", seen, taps
      printf "%-44s %7d ms, worst %d ms  (%s)\n", n ": right click to sound", median["sound"], worst["sound"], target
      printf "%-44s %7d ms, worst %d ms  (%s)\n", n ": DEL to silence", median["silence"], worst["silence"], target
      split("_quiet _afterstop", part, " ")
      split("with no machine stop in the 6 s before;within 6 s of a machine stop", said, ";")
      for (i = 1; i <= 2; i++) if (("sound" part[i]) in count || ("silence" part[i]) in count) {
        s = "sound" part[i]; d = "silence" part[i]
        printf "%-44s %3d / %d ms, worst %d / %d ms, %d / %d of %d presses\n", n ":   the same, " said[i], median[s], median[d], worst[s], worst[d], count[s], count[d], count["sound"] }
      printf "%-44s %7d windows of 5 ms", n ": gaps in a run, every core busy", worst["gaps"]
      if (worst["stall"] > 0) printf " (a core stood still for %d ms in it)", worst["stall"]
      printf "\n"
      if ("idlegaps" in worst) printf "%-44s %7d windows of 5 ms, at most, in %d runs\n", n ": gaps in idle runs in a row", worst["idlegaps"], count["idlegaps"]
      if ("idlestalls" in worst) printf "%-44s %7d of %d; a core stood still for %s ms, gaps: %s\n", n ": idle runs in which the machine stopped", count["idlestalls"], count["idlestalls"] + count["idlegaps"], list["idlestalls"], list["idlegaps_stalled"]
      if ("heldgaps" in worst) {
        at = ""; if ("heldat" in list) { k = split(list["heldat"], h, " "); for (i = 1; i <= k; i++) per[h[i]]++
          for (i = 1; i <= holds; i++) if (i in per) at = at (at == "" ? "" : ", ") per[i] " at hold " i }
        printf "%-44s %7d windows of 5 ms (%s)\n", n ": held still " holds " times for 40 ms, gaps", worst["heldgaps"], (at == "" ? "none" : at)
      }
      if ("backsound" in worst) printf "%-44s %7d / %d ms, worst %d / %d ms  (%s)\n", n ": " after " s after, right click / DEL", median["backsound"], median["backsilence"], worst["backsound"], worst["backsilence"], target
      if ("beep" in median) printf "%-44s %7d ms, worst %d ms\n", n ": error of the method (beeps)", median["beep"], worst["beep"]
    }' <<<"$result"
}
# A short run leaves the Linux program's PulseAudio out: the Windows program's answers go through
# PulseAudio, and PipeWire's through every other step that the Linux program's do.
linux_answers() {
  local rows
  if [ "$short" = 0 ]; then
    # Each answer in a subshell of its own, which ends what it started: see answer.
    rows=$(answer "Linux, PulseAudio" pulse "$build/soundpath") || fail "PulseAudio's measures"
    echo "$rows"
  fi
  rows=$(answer "Linux, PipeWire" pipewire "$build/soundpath") || fail "PipeWire's measures"
  echo "$rows"
}

# ---- the Windows program under Wine ------------------------------------------------------------
# In a copy of the tests' prefix, with the data files of the release beside both programs; Wine
# centres its window on the screen. Its sound goes to a private PulseAudio server: without a sound
# device the program would wait in its message box saying so.
wine_prefix() {
  cp -a "$tests_prefix" "$HOME/wineprefix"
  export WINEPREFIX=$HOME/wineprefix WINEDEBUG=-all
}
wine_idle() {
  start "$work/win/soundpath/$1" "" wine # the launcher becomes the Windows program
  # Debian's is wineserver64; the one of this prefix, where other parts run Wine too.
  local p
  extra=""
  for p in $(pgrep -x 'wineserver(64)?'); do
    ! grep -qzx "WINEPREFIX=$WINEPREFIX" "/proc/$p/environ" 2>/dev/null || extra=$p
  done
  idle_cpu 512 384
  extra=""
  quit
  within 30 "Wine's server to end" wineserver -w || exit 1
}
# Prints FLOOR_CPU SOUNDPATH_CPU.
wine_idle_rounds() {
  local wfloor_sum=0 wsp_sum=0 cpu
  start_pulse "$HOME/pulse"
  for _ in $(seq "$ROUNDS"); do
    # Each in a subshell of its own, where a failure ends only that: its status is checked.
    cpu=$(wine_idle idle_floor.exe) || exit 1
    wfloor_sum=$(add "$wfloor_sum" "$cpu")
    cpu=$(wine_idle soundpath.exe) || exit 1
    wsp_sum=$(add "$wsp_sum" "$cpu")
  done
  stop_server "$HOME/pulse"
  echo "$(average "$wfloor_sum" "$ROUNDS") $(average "$wsp_sum" "$ROUNDS")"
}
# wine_answers PROGRAM...: each program's rows. The DirectSound floor shows why the program's own
# output is not written on DirectSound; a short run leaves it out.
wine_answers() {
  local program name rows
  for program in "$@"; do
    case $program in
      wine_floor) name="Wine's floor, WASAPI" ;;
      wine_floor_dsound) name="Wine's floor, DirectSound" ;;
      *) name="Wine, PulseAudio" ;;
    esac
    rows=$(answer "$name" pulse "$work/win/soundpath/$program.exe" wine) || fail "$name: measures"
    echo "$rows"
  done
}

# ---- the parts, one after another, or at once in a short run -----------------------------------
# part NAME COMMAND...: runs COMMAND in a subshell of its own with a home of its own, its output
# into $work/NAME.out; at once (in the background, on an X server of its own) in a short run.
parts=()
# shellcheck disable=SC2030,SC2031 # each part's home is its own
part() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  if [ "$short" = 0 ]; then
    (export HOME="$work/$name" && "$@") >"$work/$name.out" || exit 1
    return
  fi
  (
    export HOME="$work/$name"
    xvfb_pid=""
    trap 'kill $(jobs -p) $xvfb_pid 2>/dev/null || true' EXIT
    start_xvfb
    "$@"
  ) >"$work/$name.out" 2>"$work/$name.err" &
  parts+=("$!")
}
[ "$short" = 1 ] || start_xvfb
floors=(wine_floor)
[ "$short" = 1 ] || floors+=(wine_floor_dsound)
linux_part() { linux_program && linux_answers; }
wine_part() { wine_prefix && wine_idle_rounds && wine_answers soundpath; }
floors_part() { wine_prefix && wine_answers "${floors[@]}"; }
part linux linux_part
part wine wine_part
part floors floors_part
if [ "${#parts[@]}" -gt 0 ]; then
  wait_until 400 "the short run's three parts to end" ended "${parts[@]}" || exit 1
  for p in "${!parts[@]}"; do
    wait "${parts[$p]}" && continue
    cat "$work"/*.err >&2
    fail "a part of the short run failed"
  done
fi
read -r floor_cpu sp_cpu sp_map rss run_ms < <(head -n 1 "$work/linux.out")
read -r wfloor_cpu wsp_cpu < <(head -n 1 "$work/wine.out")
answers=$(tail -n +2 "$work/linux.out"; cat "$work/floors.out"; tail -n +2 "$work/wine.out")

awk -v f="$floor_cpu" -v c="$sp_cpu" -v m="$sp_map" -v r="$rss" -v run="$run_ms" \
  -v wf="$wfloor_cpu" -v wc="$wsp_cpu" -v nominal="$nominal_ms" 'BEGIN {
  printf "%-44s %10s\n", "measure", "value"
  printf "%-44s %9.2f%%\n", "idle CPU, library floor (idle_floor)", f
  printf "%-44s %9.2f%%\n", "idle CPU, soundpath", c
  printf "%-44s %10.2f  (target <= 1.2)\n", "idle CPU ratio soundpath / floor", (f > 0 ? c / f : 0)
  printf "%-44s %9.2f%%\n", "Wine: idle CPU, library floor, with server", wf
  printf "%-44s %9.2f%%\n", "Wine: idle CPU, soundpath.exe, with server", wc
  printf "%-44s %10.2f  (target <= 1.2)\n", "Wine: idle CPU ratio soundpath / floor", (wf > 0 ? wc / wf : 0)
  printf "%-44s %7d ms\n", "start to window mapped", m
  printf "%-44s %7.1f MiB\n", "peak resident memory", r / 1024
  printf "%-44s %7.0f ms  (nominal %d)\n", "two-point run, wall time", run, nominal
  printf "%-44s %9.2f%%  (target <= 1.5)\n", "two-point run, overhead", 100 * (run - nominal) / nominal
}'
echo "$answers"
