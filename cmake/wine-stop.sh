#!/bin/sh
# Stops the wineserver of $WINEPREFIX, and with it every Wine process of that prefix, and waits
# until it is gone so that a following start does not meet it; with --after-exit it only waits for
# the wineserver to end by itself. Then removes the folders Wine made for that server in the
# temporary folder (its socket and lock, named after the prefix folder's device and inode), which
# Wine itself leaves behind, unless a wineserver has begun to work in one of them meanwhile.
#   wine-stop.sh [--after-exit] WINESERVER
kill=1
[ "$1" = --after-exit ] && { kill=0; shift; }
wineserver=$1
server=server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")
[ $kill -eq 0 ] || "$wineserver" -k </dev/null >/dev/null 2>&1
"$wineserver" -w </dev/null >/dev/null 2>&1
[ -z "$(find /proc/[0-9]* -maxdepth 1 -name cwd -lname "*/$server" -print -quit 2>/dev/null)" ] || exit 0
for folder in /tmp/wine-*/"$server" "/tmp/.wine-$(id -u)/$server"; do
  [ -d "$folder" ] || continue
  rm -rf "$folder"
  rmdir "${folder%/*}" 2>/dev/null
done
exit 0
