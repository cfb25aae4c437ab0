#!/usr/bin/env bash
# Runs the README's two commands on a fresh Debian 12 root, as a new user would meet them:
# debootstrap minbase, then only git and ca-certificates, then a clone of the branch.
#   scripts/fresh-root-check.sh [--dir DIR] [--branch NAME] [--only base|root|user] [--jobs N]
# Needs root on the host (debootstrap, chroot, mounts) and the Debian mirror.
#
#   base  DIR/base: the minbase root with git and ca-certificates (kept; made once)
#   root  a copy of base: as root, scripts/run.sh with no display (must refuse with one line),
#         CI=true .ci/run (both halves), then scripts/run.sh on an Xvfb with and without a tray
#   user  a copy of base: a user without sudo (scripts/test.sh must name the missing packages and
#         fail), then the same user with sudo runs scripts/test.sh with no terminal
# Wall times go to DIR/times.txt, the output of every step to DIR/<stage>.log.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
dir=/var/tmp/kestrova-fresh
branch=$(git -C "$repo" rev-parse --abbrev-ref HEAD)
only=""
mirror=http://deb.debian.org/debian
while (($#)); do
  case "$1" in
    --dir) dir=$2; shift ;;
    --branch) branch=$2; shift ;;
    --only) only=$2; shift ;;
    *) echo "fresh-root-check: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[[ $(id -u) -eq 0 ]] || { echo "fresh-root-check: needs root (debootstrap, chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null ||
  { echo "fresh-root-check: debootstrap is missing: apt-get install debootstrap" >&2; exit 1; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
times=$dir/times.txt

mounted=()
mount_system() {  # mount_system ROOT: what a booted system has and a chroot lacks
  local root=$1
  # The root itself as a private mount point, as / is on a booted system: the SSH fixture's
  # private mount namespace (unshare --propagation private) cannot be made without one.
  mount --bind "$root" "$root" && mounted+=("$root")
  mount --make-private "$root"
  mount -t proc proc "$root/proc" && mounted+=("$root/proc")
  mount -t sysfs sys "$root/sys" && mounted+=("$root/sys")
  mount --bind /dev "$root/dev" && mounted+=("$root/dev")
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts" && mounted+=("$root/dev/pts")
  mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm" && mounted+=("$root/dev/shm")
  mount -t tmpfs -o mode=0755 tmpfs "$root/run" && mounted+=("$root/run")
  cp /etc/resolv.conf "$root/etc/resolv.conf"
}
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
  done
  mounted=()
}
trap unmount_all EXIT

# in_root ROOT CMD...: a clean environment, as a login on that machine would have.
in_root() {
  local root=$1
  shift
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM=dumb "$@"
}
as_user() {  # as_user ROOT CMD...: the non-root user "dev", from a shell without a terminal
  local root=$1
  shift
  chroot --userspec=dev:dev "$root" /usr/bin/env -i \
    PATH=/usr/local/bin:/usr/bin:/bin HOME=/home/dev USER=dev LOGNAME=dev LANG=C.UTF-8 TERM=dumb "$@"
}

# timed NAME EXPECT CMD...: runs CMD, records its wall time and whether its status was as expected
# (EXPECT is "ok" for status 0, "fail" for any other).
failures=0
timed() {
  local name=$1 expect=$2 start end rc
  shift 2
  start=$(date +%s)
  set +e
  "$@"
  rc=$?
  set -e
  end=$(date +%s)
  local verdict=as-expected
  if [[ $expect == ok && $rc -ne 0 ]] || [[ $expect == fail && $rc -eq 0 ]]; then
    verdict=UNEXPECTED
    failures=$((failures + 1))
  fi
  printf '%-44s %6d s  exit %-3d %s\n' "$name" $((end - start)) "$rc" "$verdict" | tee -a "$times"
}

make_base() {
  local base=$dir/base
  [[ -f $base/.ready ]] && return 0
  rm -rf --one-file-system "$base"
  debootstrap --variant=minbase bookworm "$base" "$mirror"
  mount_system "$base"
  in_root "$base" sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq git ca-certificates'
  unmount_all
  touch "$base/.ready"
}

# fresh_copy NAME: DIR/NAME as a copy of base with the branch cloned into /src/kestrova.
fresh_copy() {
  local root=$dir/$1
  # A run cut short may have left /dev or /proc mounted in there: never delete through them.
  if findmnt -rn -o TARGET | grep -q "^$root\(/\|$\)"; then
    echo "fresh-root-check: $root still has mounts; unmount them first (findmnt | grep $root)" >&2
    exit 1
  fi
  rm -rf --one-file-system "$root"
  cp -a "$dir/base" "$root"
  # The branch travels as a bare repository; the clone inside is made with the root's own git.
  git clone -q --bare --branch "$branch" --single-branch "$repo" "$root/srv/kestrova.git"
  mount_system "$root"
  in_root "$root" git clone -q --branch "$branch" /srv/kestrova.git /src/kestrova
}

# run_program ROOT TRAY: scripts/run.sh on an Xvfb of the root's own (TRAY 1: with a tray host);
# the program must still be running after 15 s. Its standard error goes to ROOT/run-program.err.
run_program() {
  local root=$1 tray=$2
  in_root "$root" sh -c '
    Xvfb :57 -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 & x=$!
    for i in $(seq 100); do [ -e /tmp/.X11-unix/X57 ] && break; sleep 0.1; done
    t=""
    if [ "$1" = 1 ]; then DISPLAY=:57 trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 & t=$!; sleep 2; fi
    mkdir -p -m 700 /tmp/run-check
    DISPLAY=:57 XDG_RUNTIME_DIR=/tmp/run-check /src/kestrova/scripts/run.sh 2>/tmp/run-program.err & p=$!
    sleep 15
    alive=0; kill -0 $p 2>/dev/null && alive=1
    kill $p 2>/dev/null; wait $p 2>/dev/null
    [ -n "$t" ] && kill $t; kill $x; wait 2>/dev/null
    cat /tmp/run-program.err
    [ $alive = 1 ]' sh "$tray"
}

stage_root() {
  local root=$dir/root
  fresh_copy root
  local log=$dir/root.log
  : >"$log"
  # No display in a chroot: the program must refuse with its one line, after installing and building.
  timed "root: scripts/run.sh (no display)" fail \
    in_root "$root" sh -c 'cd /src/kestrova && scripts/run.sh </dev/null 2>/tmp/nodisplay.err; s=$?; cat /tmp/nodisplay.err; exit $s' >>"$log" 2>&1
  grep -qx "Kestrova needs a graphical session: no display found (DISPLAY / WAYLAND_DISPLAY are not set)" \
    "$root/tmp/nodisplay.err" || { echo "root: the no-display message is missing" | tee -a "$times"; failures=$((failures + 1)); }
  timed "root: CI=true .ci/run (both halves)" ok \
    in_root "$root" sh -c 'cd /src/kestrova && CI=true bash .ci/run </dev/null' >>"$log" 2>&1
  # CI drops its first build, and the program must be built before its 15 s start.
  in_root "$root" sh -c 'cd /src/kestrova && scripts/build.sh build --target kestrova </dev/null' >>"$log" 2>&1
  timed "root: scripts/run.sh on Xvfb with a tray" ok run_program "$root" 1 >>"$log" 2>&1
  timed "root: scripts/run.sh on Xvfb without a tray" ok run_program "$root" 0 >>"$log" 2>&1
  grep -q "no system tray" "$root/tmp/run-program.err" ||
    { echo "root: no word about the missing tray" | tee -a "$times"; failures=$((failures + 1)); }
  unmount_all
}

stage_user() {
  local root=$dir/user
  fresh_copy user
  local log=$dir/user.log
  : >"$log"
  in_root "$root" useradd -m -s /bin/bash dev
  in_root "$root" chown -R dev:dev /src/kestrova
  # Without sudo (minbase has none): the installer must name what is missing and stop.
  timed "user without sudo: scripts/test.sh" fail \
    as_user "$root" sh -c 'cd /src/kestrova && scripts/test.sh </dev/null' >>"$log" 2>&1
  grep -q "apt-get install" "$log" ||
    { echo "user: no apt-get line was printed" | tee -a "$times"; failures=$((failures + 1)); }
  in_root "$root" sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq sudo >/dev/null &&
    echo "dev ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/dev && chmod 440 /etc/sudoers.d/dev'
  timed "user with sudo: scripts/test.sh" ok \
    as_user "$root" sh -c 'cd /src/kestrova && scripts/test.sh </dev/null' >>"$log" 2>&1
  unmount_all
}

echo "== $(date -u +%FT%TZ) branch $branch ($(git -C "$repo" rev-parse --short "$branch"))" >>"$times"
[[ -z $only || $only == base ]] && timed "base: debootstrap minbase + git" ok make_base >>"$dir/base.log" 2>&1
[[ -f $dir/base/.ready ]] || { echo "fresh-root-check: no base root, see $dir/base.log" >&2; exit 1; }
[[ -z $only || $only == root ]] && stage_root
[[ -z $only || $only == user ]] && stage_user
cat "$times"
((failures == 0))
