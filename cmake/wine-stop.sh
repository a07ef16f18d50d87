#!/bin/sh
# Stops the wineserver of $WINEPREFIX, and with it every Wine process of that prefix, and waits
# until it is gone so that a following start does not meet it.
wineserver=$1
"$wineserver" -k </dev/null >/dev/null 2>&1
"$wineserver" -w </dev/null >/dev/null 2>&1
exit 0
