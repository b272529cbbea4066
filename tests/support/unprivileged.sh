#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test as the unprivileged user "nobody" when started as root, so that file permissions
# hold; as any other user it runs the test as it is. The build tree may lie where nobody cannot
# enter (a clone in /root or in a mktemp -d folder), so nobody runs a copy of the test, and of
# the leak suppressions it reads, from a folder of its own under /tmp that only root can write.
#   unprivileged.sh PROGRAM [ARGUMENTS...]
set -eu
if [ "$(id -u)" != 0 ]; then
  exec "$@"
fi

program=$1
shift
work=$(mktemp -d /tmp/kr7300-unprivileged.XXXXXX)
trap 'rm -rf "$work"' EXIT
trap 'exit 143' TERM INT HUP
cp "$program" "$work/"
chmod 0755 "$work" "$work/$(basename "$program")"

lsan=${LSAN_OPTIONS:-}
suppressions=$(printf '%s\n' "$lsan" | tr ':' '\n' | sed -n 's/^suppressions=//p' | head -n 1)
if [ -n "$suppressions" ] && [ -f "$suppressions" ]; then
  cp "$suppressions" "$work/lsan.supp"
  chmod 0644 "$work/lsan.supp"
  lsan=$(printf '%s\n' "$lsan" | sed "s|suppressions=[^:]*|suppressions=$work/lsan.supp|")
fi

cd "$work"
status=0
setpriv --reuid=65534 --regid=65534 --clear-groups --reset-env -- env \
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" ASAN_OPTIONS="${ASAN_OPTIONS:-}" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" LSAN_OPTIONS="$lsan" TMPDIR=/tmp \
  "$work/$(basename "$program")" "$@" || status=$?
exit $status
