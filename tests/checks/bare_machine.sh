#!/usr/bin/env bash
# The README's two commands on a bare Debian machine: a minimal system of RELEASE made with
# debootstrap, a clean clone of this repository's commit copied in, and `./tarvek` and
# `./tarvek test` run there as written, each one's wall time printed. Fails when either fails, and
# when the Debian archive cannot be reached (never a pass without the run).
#
#   tests/checks/bare_machine.sh RELEASE [--as root|sudo|user] [--keep]
#
#   --as root   the commands as root (the default)
#   --as sudo   as a user who has sudo
#   --as user   as a user without sudo: ./tarvek must stop with the commands for root, which are
#               then pasted as root, and both commands run again as the user
#   --keep      leave the machine in build/bare/RELEASE-AS afterwards
#
# Needs root and debootstrap. This machine's own installation is never touched: debootstrap and
# everything after it run in a mount and PID namespace of their own, so that every mount and
# process of the bare machine ends with the run, however it ends. Downloaded packages are kept
# in $TARVEK_BARE_CACHE (default /var/cache/tarvek-bare-machine), one folder per release, so that
# a second run on the same machine downloads little. The archive is $TARVEK_BARE_MIRROR (default
# http://deb.debian.org/debian).
set -Eeuo pipefail
trap 'say "failed: \"$BASH_COMMAND\" exited with status $?"' ERR
say() { printf 'bare machine: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
release='' as=root keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --as) [ $# -ge 2 ] || die "--as takes root, sudo or user"; as=$2; shift ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,/^set -Eeuo/{/^#/!d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"; exit 0 ;;
    -*) die "unknown option '$1' (see --help)" ;;
    *) [ -z "$release" ] || die "one release only, not '$release' and '$1'"; release=$1 ;;
  esac
  shift
done
[ -n "$release" ] || die "which release? (for example bookworm or trixie; see --help)"
case "$as" in root|sudo|user) ;; *) die "--as takes root, sudo or user, not '$as'" ;; esac
mirror=${TARVEK_BARE_MIRROR:-http://deb.debian.org/debian}
cache=${TARVEK_BARE_CACHE:-/var/cache/tarvek-bare-machine}/$release
machine=$root/build/bare/$release-$as

# --- inside the namespace -------------------------------------------------------------------------

# chroot_run USER COMMAND: a shell of USER in the bare machine, in the clone, with the environment
# a login gives.
chroot_run() {
  local user=$1 home=/root
  [ "$user" = root ] || home=/home/$user
  chroot "$machine" /usr/bin/env -i HOME="$home" USER="$user" LOGNAME="$user" TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    runuser -u "$user" -- bash -c "cd '$clone' && $2"
}

# timed USER COMMAND: runs it, prints its wall time, fails with it.
timed() {
  local started=$SECONDS status=0
  local what=${2%%$'\n'*}
  [ "$what" = "$2" ] || what="$what ..."
  say "$release, as $as: $what"
  chroot_run "$1" "$2" || status=$?
  say "$release, as $as: $what $([ $status -eq 0 ] && echo passed || echo "FAILED (status $status)") in $((SECONDS - started)) s"
  return $status
}

inside() {
  mkdir -p "$cache" "$(dirname "$machine")"
  say "making a bare $release (debootstrap --variant=minbase from $mirror)"
  local started=$SECONDS
  if ! debootstrap --variant=minbase --cache-dir="$cache" "$release" "$machine" "$mirror" \
       >"$machine.debootstrap.log" 2>&1; then
    tail -n 15 "$machine.debootstrap.log" >&2
    if grep -q 'Failed getting release file\|Failure trying to run\|Couldn.t download\|Temporary failure resolving' \
         "$machine.debootstrap.log"; then
      die "cannot reach the Debian archive at $mirror, so the bare machine cannot be made (above: debootstrap's last lines)"
    fi
    die "debootstrap failed (above: its last lines)"
  fi
  say "bare $release made in $((SECONDS - started)) s"

  # What a running machine has: /proc, /sys, a /dev of its own with the usual devices and links,
  # a shared memory folder, name resolution; apt's downloads go to the cache.
  mount -t proc proc "$machine/proc"
  mount -t sysfs sysfs "$machine/sys"
  mount -t tmpfs -o mode=755 tmpfs "$machine/dev"
  local node
  for node in null zero full random urandom tty; do
    touch "$machine/dev/$node"
    mount --bind "/dev/$node" "$machine/dev/$node"
  done
  mkdir "$machine/dev/pts" "$machine/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$machine/dev/pts"
  ln -s pts/ptmx "$machine/dev/ptmx"
  ln -s /proc/self/fd "$machine/dev/fd"
  # (and the links every Linux system makes for the standard streams)
  ln -s /proc/self/fd/0 "$machine/dev/stdin"
  ln -s /proc/self/fd/1 "$machine/dev/stdout"
  ln -s /proc/self/fd/2 "$machine/dev/stderr"
  mount -t tmpfs tmpfs "$machine/dev/shm"
  mount --bind "$cache" "$machine/var/cache/apt/archives"
  cp /etc/resolv.conf /etc/hosts "$machine/etc/"

  local user=root
  if [ "$as" != root ]; then
    user=newcomer
    chroot "$machine" useradd --create-home --shell /bin/bash "$user"
  fi
  if [ "$as" = sudo ]; then
    say "giving $user sudo"
    chroot "$machine" bash -c 'apt-get update -q && apt-get install -y -q sudo' >"$machine.sudo.log" 2>&1 ||
      { tail -n 15 "$machine.sudo.log" >&2; die "could not install sudo in the bare machine"; }
    echo "$user ALL=(ALL) NOPASSWD: ALL" >"$machine/etc/sudoers.d/$user"
  fi
  clone=/root/tarvek
  [ "$user" = root ] || clone=/home/$user/tarvek
  git clone -q --no-hardlinks "$root" "$machine$clone"
  chroot "$machine" chown -R "$user:" "$clone"
  say "a clean clone of $(git -C "$root" rev-parse --short HEAD) in $clone"

  if [ "$as" = user ]; then
    # Without root or sudo the first command must stop and say what root is to paste.
    local status=0
    chroot_run "$user" ./tarvek 2>"$machine.user.log" || status=$?
    cat "$machine.user.log" >&2
    [ $status -ne 0 ] || die "./tarvek passed without root or sudo on a bare machine"
    local commands
    commands=$(sed -n 's/^  \(.*\)/\1/p' "$machine.user.log")
    [ -n "$commands" ] || die "./tarvek without root gave no commands to paste"
    say "pasting them as root"
    timed root "$commands" || die "the commands ./tarvek gave for root failed"
  fi
  local failed=0
  timed "$user" ./tarvek || failed=1
  [ $failed -eq 1 ] || timed "$user" "./tarvek test" || failed=1
  [ $failed -eq 0 ] || die "$release, as $as: the README's commands failed"
  # Wine's folders in /tmp go a few seconds after the wineserver that used them has ended.
  sleep 5
  local left
  left=$(cd "$machine/tmp" && ls -A)
  [ -z "$left" ] || die "$release, as $as: the commands left this in /tmp: $(echo $left)"
  say "$release, as $as: the README's commands passed"
}

if [ "${TARVEK_BARE_INSIDE:-}" = 1 ]; then
  inside
  exit 0
fi

# --- on this machine ------------------------------------------------------------------------------

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap and chroot)"
command -v debootstrap >/dev/null || die "needs debootstrap (apt-get install debootstrap)"
command -v unshare >/dev/null || die "needs unshare (util-linux)"
[ ! -e "$machine" ] || die "$machine is in the way (a run going on, or one kept with --keep)"

# Whatever way the run ends, the namespace goes (and with it every mount and process of the bare
# machine) before its folder is removed.
namespace=''
cleanup() {
  if [ -n "$namespace" ]; then kill -KILL "$namespace" 2>/dev/null || true; wait "$namespace" 2>/dev/null || true; fi
  if [ $keep -eq 1 ]; then
    say "kept in $machine"
  else
    rm -rf --one-file-system "$machine" "$machine".*.log
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

status=0
TARVEK_BARE_INSIDE=1 unshare --mount --pid --fork --kill-child --propagation private \
  bash "${BASH_SOURCE[0]}" "$release" --as "$as" &
namespace=$!
wait "$namespace" || status=$?
namespace=''
exit $status
