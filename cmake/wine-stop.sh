#!/bin/sh
# Stops the wineserver of $WINEPREFIX, and with it every Wine process of that prefix, and waits
# until it is gone so that a following start does not meet it; with --after-exit it only waits for
# the wineserver to end by itself. Then removes the folders Wine made for that server in the
# temporary folder (its socket and lock, named after the prefix folder's device and inode), which
# Wine itself leaves behind, unless a wineserver has begun to work in one of them meanwhile.
# With --running it stops nothing and only answers, by its exit status, whether a wineserver of
# the prefix runs.
#   wine-stop.sh [--after-exit | --running] WINESERVER
server=server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")
# The wineserver works in that folder, which is how it is found.
running() { [ -n "$(find /proc/[0-9]* -maxdepth 1 -name cwd -lname "*/$server" -print -quit 2>/dev/null)" ]; }
case "$1" in
  --running) running; exit ;;
  --after-exit) wineserver=$2 ;;
  *) wineserver=$1; "$wineserver" -k </dev/null >/dev/null 2>&1 ;;
esac
"$wineserver" -w </dev/null >/dev/null 2>&1
! running || exit 0
for folder in /tmp/wine-*/"$server" "/tmp/.wine-$(id -u)/$server"; do
  [ -d "$folder" ] || continue
  rm -rf "$folder"
  rmdir "${folder%/*}" 2>/dev/null
done
exit 0
