#!/bin/sh
# Starts a persistent wineserver for $WINEPREFIX and boots the prefix (made on first use). Every
# stream is redirected: a wineserver or Wine service that inherits CTest's pipes keeps CTest
# waiting for them to close. A wineserver already running for the prefix is used as it is.
set -e
wineserver=$1 wineboot=$2
mkdir -p "$WINEPREFIX"
"$wineserver" -p </dev/null >/dev/null 2>&1 || true
"$wineboot" -i </dev/null >/dev/null 2>&1
