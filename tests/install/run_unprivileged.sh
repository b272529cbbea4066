#!/bin/sh
# Runs a test as user nobody when started as root. Root writes into read-only folders, so the
# read-only program directory of an installed tool can only be shown to another user. Where
# nobody cannot reach the test (a build under /root), it runs as root and skips those cases.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1; then
  set -- setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
  if "$@" -functions >/dev/null 2>&1; then
    home=$(mktemp -d)
    chown 65534:65534 "$home"
    HOME=$home XDG_CONFIG_HOME= XDG_RUNTIME_DIR= "$@"
    status=$?
    rm -rf "$home"
    exit $status
  fi
  shift 4
  echo "run_unprivileged: user nobody cannot run $1; running as root" >&2
fi
exec "$@"
