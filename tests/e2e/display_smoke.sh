#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The tool on a real X display (Xvfb): caption, client size, and the saved port opened at start.
# Exit 77 (skipped) when there is no Xvfb to run on.
set -euo pipefail
tool=$1
for command in xvfb-run xdotool socat; do
  command -v "$command" >/dev/null || { echo "SKIP: $command is not installed (scripts/setup installs it)"; exit 77; }
done

work=$(mktemp -d)
cleanup() {
  [ -n "${socat_pid:-}" ] && kill "$socat_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp "$tool" "$work/kr7300d-tool"
printf '4,19200\r\n' >"$work/comm.set"
socat pty,raw,echo=0,link="$work/ttyA" pty,raw,echo=0,link="$work/ttyB" 2>/dev/null &
socat_pid=$!
for _ in $(seq 50); do [ -e "$work/ttyA" ] && break; sleep 0.1; done

cat >"$work/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
set -euo pipefail
work=$1
unset QT_QPA_PLATFORM
KR7300_COM4="$work/ttyA" "$work/kr7300d-tool" >"$work/tool.log" 2>&1 &
pid=$!
window=
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name 'KR7300D' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "FAIL: no window"; cat "$work/tool.log"; exit 1; }
name=$(xdotool getwindowname "$window")
eval "$(xdotool getwindowgeometry --shell "$window")"
device=$(readlink -f "$work/ttyA")
opened=no
for _ in $(seq 20); do
  for fd in /proc/$pid/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$device" ] && opened=yes
  done
  [ $opened = yes ] && break
  sleep 0.1
done
kill "$pid"; wait "$pid" 2>/dev/null || true
status=0
[ "$name" = "KR7300D MODBUS温度采集模块工具软件V14.11.10" ] || { echo "FAIL: caption '$name'"; status=1; }
[ "${WIDTH}x${HEIGHT}" = "643x431" ] || { echo "FAIL: client area ${WIDTH}x${HEIGHT}"; status=1; }
[ $opened = yes ] || { echo "FAIL: COM4 ($device) was not opened at start-up"; status=1; }
[ $status = 0 ] && echo "PASS: caption, 643x431 client area, COM4 open at start-up"
exit $status
INSIDE
chmod +x "$work/inside.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$work/inside.sh" "$work"
