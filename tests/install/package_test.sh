#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from the build tree, unpacks it with dpkg -x into a temporary
# root and starts what it holds: --help and --version, the desktop entry and icons, and the
# tool once on the offscreen platform opening a port from comm.set on the packaged simulator.
# Exit 77 (skipped) where Debian's packaging tools are missing.
set -euo pipefail
build=$1
for command in cpack dpkg-deb readelf; do
  command -v "$command" >/dev/null || { echo "SKIP: $command is not installed"; exit 77; }
done

work=$(mktemp -d)
cleanup() {
  for pid in ${tool_pid:-} ${sim_pid:-}; do kill "$pid" 2>/dev/null || true; done
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/kr7300d-tool_*.deb)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# Depends: the Qt runtime packages, nothing more; and every library the programs need comes
# from one of them or from the C and C++ runtimes they bring along.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
case "$depends" in *-dev*) fail "a development package in Depends" ;; esac
root=$work/root
arch=$(dpkg --print-architecture)
dpkg -x "$deb" "$root"
for program in kr7300d-tool kr7300d kr7300d-sim; do
  [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program missing"
  for library in $(readelf -d "$root/usr/bin/$program" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
    package=$(dpkg -S "*/$library" 2>/dev/null | grep "^[^:]*:$arch: " | head -n 1 | cut -d: -f1)
    case " libc6 libstdc++6 libgcc-s1 $(echo "$depends" | sed 's/ ([^)]*)//g; s/,/ /g') " in
      *" $package "*) ;;
      *) fail "$program needs $library from '${package:-?}', which the package does not depend on" ;;
    esac
  done
done

for file in usr/share/applications/kr7300d-tool.desktop usr/share/doc/kr7300d-tool/README.md \
  usr/share/doc/kr7300d-tool/copyright \
  usr/share/icons/hicolor/48x48/apps/kr7300d-tool.png usr/share/icons/hicolor/256x256/apps/kr7300d-tool.png; do
  [ -s "$root/$file" ] || fail "$file missing"
done
desktop=$root/usr/share/applications/kr7300d-tool.desktop
grep -qx 'Exec=kr7300d-tool' "$desktop" && grep -qx 'Icon=kr7300d-tool' "$desktop" &&
  grep -q '^Name\[zh_CN\]=' "$desktop" && grep -q '^Name=' "$desktop" || fail "desktop entry incomplete"
grep -qx 'Exec=kr7300d-tool --record' "$desktop" && grep -qx 'Exec=kr7300d-tool --sensor-operations' "$desktop" &&
  grep -qx 'Exec=kr7300d-tool --scan' "$desktop" ||
  fail "desktop entry without the companion windows' actions"
grep -q 'GNU GENERAL PUBLIC LICENSE' "$root/usr/share/doc/kr7300d-tool/copyright" || fail "licence missing"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop" || fail "desktop entry invalid"; fi
# The command line links Qt Core and Qt SerialPort, no Gui, no Widgets.
needed=$(readelf -d "$root/usr/bin/kr7300d" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
grep -q 'libQt6SerialPort' <<<"$needed" || fail "kr7300d does not link Qt SerialPort: $needed"
! grep -q -e 'libQt6Gui' -e 'libQt6Widgets' <<<"$needed" || fail "kr7300d links Qt Gui or Widgets: $needed"
manual=$root/usr/share/man/man1/kr7300d.1
[ -s "$manual" ] || fail "usr/share/man/man1/kr7300d.1 missing"
grep -q '^\.SH EXIT STATUS' "$manual" || fail "the manual page has no exit statuses"
# Every page a SEE ALSO names is there.
for page in $(sed -n 's/^\.BR \(.*\) (1),\?$/\1/p' "$root"/usr/share/man/man1/*.1 | sed 's/\\-/-/g' | sort -u); do
  [ -s "$root/usr/share/man/man1/$page.1" ] || fail "a manual page names $page(1), which is not installed"
done
[ "$("$root/usr/bin/kr7300d" --version)" = "kr7300d 14.11.10" ] || fail "kr7300d --version: $("$root/usr/bin/kr7300d" --version)"
# Read whole first: grep -q leaves at the first match, and the rest of the text would meet a closed pipe.
read_help=$("$root/usr/bin/kr7300d" read --help)
grep -q -- '--format' <<<"$read_help" || fail "kr7300d read --help"

# Nothing but the three programs, their entry, icons, manual pages and documents.
extra=$(cd "$root" && find . -type f | grep -v -e '^./usr/bin/kr7300d\(-tool\|-sim\)\?$' -e '^./usr/share/man/man1/kr7300d\(-tool\|-sim\)\?\.1$' \
  -e '^./usr/share/applications/' -e '^./usr/share/icons/hicolor/' -e '^./usr/share/doc/kr7300d-tool/' || true)
[ -z "$extra" ] || fail "unexpected files: $extra"

tool=$root/usr/bin/kr7300d-tool
[ "$("$tool" --version)" = "kr7300d-tool 14.11.10" ] || fail "--version: $("$tool" --version)"
help=$("$tool" --help)
for option in --help --version --sensor-operations --port; do
  grep -q -- "$option" <<<"$help" || fail "--help does not list $option"
done

# The packaged simulator on a pseudo-terminal; comm.set beside the unpacked tool names COM4.
"$root/usr/bin/kr7300d-sim" --link "$work/COM4" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do [ -e "$work/COM4" ] && break; sleep 0.05; done
[ -e "$work/COM4" ] || { cat "$work/sim.err"; fail "simulator did not start"; }
printf '4,19200\r\n' >"$root/usr/bin/comm.set"
QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='kr7300.link.debug=true' \
  "$tool" --port "COM4=$work/COM4" >"$work/tool.log" 2>&1 &
tool_pid=$!
opened=no
for _ in $(seq 100); do
  grep -q "COM4 ($work/COM4) open at 19200 baud" "$work/tool.log" && { opened=yes; break; }
  kill -0 "$tool_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$tool_pid" 2>/dev/null || { cat "$work/tool.log"; fail "the tool ended by itself"; }
[ "$opened" = yes ] || { cat "$work/tool.log"; fail "the tool did not open COM4"; }
kill "$tool_pid"
wait "$tool_pid" 2>/dev/null || true
tool_pid=
echo "PASS: package built, unpacked and started"
