#!/bin/sh
# Starts a persistent wineserver for $WINEPREFIX and boots the prefix (made on first use). Every
# stream is redirected: a wineserver or Wine service that inherits CTest's pipes keeps CTest
# waiting for them to close. Booting's output goes to a file, shown when booting fails. A
# wineserver already running for the prefix is used as it is.
wineserver=$1 wineboot=$2
mkdir -p "$WINEPREFIX" || exit 1
"$wineserver" -p </dev/null >/dev/null 2>&1
log=$WINEPREFIX/../wineboot.log
if ! "$wineboot" -i </dev/null >"$log" 2>&1; then
  cat "$log"
  echo "wine-start: booting the Wine prefix $WINEPREFIX failed (above: wineboot's output)"
  exit 1
fi
