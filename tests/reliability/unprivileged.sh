#!/bin/sh
# Runs a test as the unprivileged user "nobody" when started as root, so that file permissions
# hold; as any other user it runs the test as it is.
if [ "$(id -u)" = 0 ]; then
  exec setpriv --reuid=65534 --regid=65534 --clear-groups --reset-env -- env \
    QT_QPA_PLATFORM="$QT_QPA_PLATFORM" ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
    LSAN_OPTIONS="${LSAN_OPTIONS:-}" TMPDIR=/tmp "$@"
fi
exec "$@"
