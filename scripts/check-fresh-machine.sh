#!/usr/bin/env bash
# Runs the README's commands as a new contributor would: on a new Debian 12 machine with nothing
# installed by hand. It makes a Debian 12 minbase root with debootstrap (plus git), clones this
# repository's committed HEAD into it and runs each COMMAND there in a clean environment, each
# in a root of its own, then prints the last lines of its output and the time it took. The
# roots are removed at the end, whatever happened.
#   sudo scripts/check-fresh-machine.sh [COMMAND...]   (default: .ci/run)
#   sudo scripts/check-fresh-machine.sh scripts/demo.sh .ci/run
# Needs root, the network to Debian's mirror, about 6 GB of disk and 10 to 20 minutes a command.
# Not part of CI: run it before closing work that adds a dependency.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "check-fresh-machine: needs root (debootstrap, chroot, mount)" >&2; exit 2; }
commands=("$@")
[ ${#commands[@]} -gt 0 ] || commands=(.ci/run)
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

if ! command -v debootstrap >/dev/null; then
  echo "Installing debootstrap"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
fi

work=$(mktemp -d /var/tmp/fresh-machine-XXXXXX)
root=""
unmount_root() {
  [ -n "$root" ] || return 0
  for m in tmp dev/pts dev sys proc; do
    mountpoint -q "$root/$m" && umount -l "$root/$m"
  done
  return 0
}
trap 'unmount_root; rm -rf --one-file-system "$work"' EXIT

echo "Making a Debian 12 minbase root (debootstrap)..."
base=$work/base
debootstrap --variant=minbase --include=git,ca-certificates bookworm "$base" "$mirror" \
  >"$work/debootstrap.log" 2>&1 || { tail -20 "$work/debootstrap.log"; exit 1; }
# The package sources of a new Debian 12 installation.
cat >"$base/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
cp /etc/resolv.conf "$base/etc/resolv.conf"
git clone -q --no-hardlinks "$top" "$base/root/repo"

status=0
for command in "${commands[@]}"; do
  root=$work/root
  rm -rf --one-file-system "$root"
  cp -a "$base" "$root"
  mount -t proc proc "$root/proc"
  mount -t sysfs sys "$root/sys"
  mount --bind /dev "$root/dev"
  mount --bind /dev/pts "$root/dev/pts"
  # The host's /tmp: X servers find each other's displays through their lock files there (they
  # share the host's network namespace), so a test's Xvfb never takes a display in use.
  mount --bind /tmp "$root/tmp"
  echo "Running $command in the new root..."
  start=$SECONDS
  set +e
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 /bin/bash -c "cd /root/repo && bash $command" >"$work/run.log" 2>&1
  result=$?
  set -e
  elapsed=$((SECONDS - start))
  echo "----- last lines of $command -----"
  tail -25 "$work/run.log"
  echo "-----"
  printf '%s: exit %d after %d min %d s on a new Debian 12 machine\n' \
    "$command" "$result" $((elapsed / 60)) $((elapsed % 60))
  [ "$result" -eq 0 ] || status=1
  cp "$work/run.log" "/var/tmp/fresh-machine-$(basename "$command").log"
  unmount_root
  root=""
done
exit $status
