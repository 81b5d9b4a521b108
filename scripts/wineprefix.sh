#!/usr/bin/env bash
# Makes the Wine prefix that the tests and the benchmark run the Windows program in, once per
# Wine version, and prints its path. It takes seconds to make and hundreds of megabytes, so it is
# kept outside the work tree. Its sound goes to PulseAudio alone, which the tests' sound servers
# serve, and Wine's ALSA driver is not loaded: it would look for a MIDI sequencer and, where a
# server has gone away, for ALSA's devices, and ALSA's library writes each failure into the
# program's stderr.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
ensure_packages wine wine64 >&2
cache=$(soundpath_cache)
mkdir -p "$cache"
prefix=$cache/wine-$(dpkg-query -W -f='${Version}' wine)-pulse
if [ ! -f "$prefix/system.reg" ]; then
  rm -rf "$prefix"
  # The prefix is made when its registry is there, whatever wineboot's status. Past either
  # deadline, what there is of it is not to be trusted, nor kept for the next run.
  status=0
  (export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=''
    within --quiet 300 "wineboot to make the Wine prefix $prefix" wineboot -i &&
      within --quiet 60 "wine to set the prefix's sound driver" \
        wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f &&
      within --quiet 60 "wine to leave out its ALSA driver" \
        wine reg add 'HKCU\Software\Wine\DllOverrides' /v winealsa.drv /d '' /f &&
      within --quiet 60 "Wine's server to end once the prefix is made" wineserver -w) ||
    status=$?
  [ "$status" -ne 124 ] || { rm -rf "$prefix"; exit 1; }
  [ -f "$prefix/system.reg" ] || { echo "could not make a Wine prefix" >&2; exit 1; }
fi
echo "$prefix"
