#!/usr/bin/env bash
# Makes the Wine prefix that the tests and the benchmark run the Windows program in, once per
# Wine version, and prints its path. It takes seconds to make and hundreds of megabytes, so it is
# kept outside the work tree.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
ensure_packages wine wine64 >&2
cache=$(soundpath_cache)
mkdir -p "$cache"
prefix=$cache/wine-$(dpkg-query -W -f='${Version}' wine)
if [ ! -f "$prefix/system.reg" ]; then
  rm -rf "$prefix"
  # The prefix is made when its registry is there, whatever wineboot's status. Past either
  # deadline, what there is of it is not to be trusted, nor kept for the next run.
  status=0
  (export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=''
    within --quiet 300 "wineboot to make the Wine prefix $prefix" wineboot -i &&
      within --quiet 60 "Wine's server to end once the prefix is made" wineserver -w) ||
    status=$?
  [ "$status" -ne 124 ] || { rm -rf "$prefix"; exit 1; }
  [ -f "$prefix/system.reg" ] || { echo "could not make a Wine prefix" >&2; exit 1; }
fi
echo "$prefix"
