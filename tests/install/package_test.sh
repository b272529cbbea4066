#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages from the build tree (kr7300d-tool, and kr7300d-sim apart), checks
# what each holds and says of itself, unpacks them with dpkg -x into a temporary root and starts
# what they hold: --help and --version, the desktop entry and icons, the tool on the offscreen
# platform opening a port from comm.set on the packaged simulator, kr7300d reading past a
# comm.set and a ports.map that are named pipes, and the tool starting past such a ports.map.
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
tool_deb=$(ls "$work"/out/kr7300d-tool_*.deb)
sim_deb=$(ls "$work"/out/kr7300d-sim_*.deb)
[ "$(ls "$work"/out/*.deb | wc -l)" = 2 ] || fail "other packages than kr7300d-tool and kr7300d-sim: $(ls "$work"/out)"
root=$work/root
arch=$(dpkg --print-architecture)
# package, its programs, the pattern of every file it may hold (from ./)
check_package() {
  local deb=$1 programs=$2 files=$3
  local name depends description alone library package
  name=$(dpkg-deb -f "$deb" Package)
  echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
  # The summary and each line of the long description as written, none begun by a list's ';'.
  description=$(dpkg-deb -f "$deb" Description)
  echo "$description" | head -n 1
  [ "$(echo "$description" | wc -l)" -ge 2 ] || fail "$name: no long description"
  ! grep -q '^ *;' <<<"$description" || fail "$name: a description line begins with ';': $description"
  # Depends: the Qt runtime packages, nothing more; and every library the programs need comes
  # from one of them or from the C and C++ runtimes they bring along.
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  case "$depends" in *-dev*) fail "$name: a development package in Depends" ;; esac
  alone=$work/$name
  dpkg -x "$deb" "$alone"
  for program in $programs; do
    [ -x "$alone/usr/bin/$program" ] || fail "$name: usr/bin/$program missing"
    for library in $(readelf -d "$alone/usr/bin/$program" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
      package=$(dpkg -S "*/$library" 2>/dev/null | grep "^[^:]*:$arch: " | head -n 1 | cut -d: -f1)
      case " libc6 libstdc++6 libgcc-s1 $(echo "$depends" | sed 's/ ([^)]*)//g; s/,/ /g') " in
        *" $package "*) ;;
        *) fail "$program needs $library from '${package:-?}', which $name does not depend on" ;;
      esac
    done
  done
  [ -s "$alone/usr/share/doc/$name/copyright" ] || fail "$name: usr/share/doc/$name/copyright missing"
  extra=$(cd "$alone" && find . -type f | grep -v -E "$files" || true)
  [ -z "$extra" ] || fail "$name: unexpected files: $extra"
  dpkg -x "$deb" "$root"
}
# The tool: its two programs, their entry, icons, manual pages and documents; no simulator.
check_package "$tool_deb" "kr7300d-tool kr7300d" \
  '^\./usr/bin/kr7300d(-tool)?$|^\./usr/share/man/man1/kr7300d(-tool)?\.1$|^\./usr/share/applications/|^\./usr/share/icons/hicolor/|^\./usr/share/doc/kr7300d-tool/'
# The simulator alone, with its manual page.
check_package "$sim_deb" "kr7300d-sim" \
  '^\./usr/bin/kr7300d-sim$|^\./usr/share/man/man1/kr7300d-sim\.1$|^\./usr/share/doc/kr7300d-sim/copyright$'
[ "$(dpkg-deb -f "$tool_deb" Suggests)" = kr7300d-sim ] || fail "kr7300d-tool does not suggest kr7300d-sim"

for file in usr/share/applications/kr7300d-tool.desktop usr/share/doc/kr7300d-tool/README.md \
  usr/share/doc/kr7300d-tool/copyright \
  usr/share/icons/hicolor/48x48/apps/kr7300d-tool.png usr/share/icons/hicolor/256x256/apps/kr7300d-tool.png; do
  [ -s "$root/$file" ] || fail "$file missing"
done
desktop=$root/usr/share/applications/kr7300d-tool.desktop
grep -qx 'Exec=kr7300d-tool' "$desktop" && grep -qx 'Icon=kr7300d-tool' "$desktop" &&
  grep -q '^Name\[zh_CN\]=' "$desktop" && grep -q '^Name=' "$desktop" || fail "desktop entry incomplete"
grep -qx 'Exec=kr7300d-tool --record' "$desktop" && grep -qx 'Exec=kr7300d-tool --sensor-operations' "$desktop" &&
  grep -qx 'Exec=kr7300d-tool --scan' "$desktop" && grep -qx 'Exec=kr7300d-tool --traffic' "$desktop" ||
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
# Starts the unpacked tool on COM4 and ends it once it has opened the port; fails with $1 when
# it does not.
tool_opens_com4() {
  QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='kr7300.link.debug=true' \
    "$tool" --port "COM4=$work/COM4" >"$work/tool.log" 2>&1 &
  tool_pid=$!
  local opened=no
  for _ in $(seq 100); do
    grep -q "COM4 ($work/COM4) open at 19200 baud" "$work/tool.log" && { opened=yes; break; }
    kill -0 "$tool_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$tool_pid" 2>/dev/null || { cat "$work/tool.log"; fail "the tool ended by itself"; }
  [ "$opened" = yes ] || { cat "$work/tool.log"; fail "$1"; }
  kill "$tool_pid"
  wait "$tool_pid" 2>/dev/null || true
  tool_pid=
}
tool_opens_com4 "the tool did not open COM4"

# comm.set and ports.map as named pipes beside the programs: opening one would wait for a
# writer that never comes. kr7300d reads past both; the tool past the mapping file, opening
# COM4 from comm.set. (The window past a named pipe as comm.set: tst_installed_window.)
mkfifo "$root/usr/bin/ports.map"
tool_opens_com4 "the tool did not start past a named pipe as ports.map"
rm "$root/usr/bin/comm.set"
mkfifo "$root/usr/bin/comm.set"
status=0
timeout 30 "$root/usr/bin/kr7300d" read --port "$work/COM4" --baud 19200 --format csv >"$work/read.csv" 2>"$work/read.err" ||
  status=$?
[ "$status" = 0 ] || { cat "$work/read.err"; fail "kr7300d read with named pipes as comm.set and ports.map: status $status"; }
grep -q '^[^,]*,1,ok,' "$work/read.csv" || { cat "$work/read.csv"; fail "kr7300d read: no reading"; }
echo "PASS: packages built, unpacked and started"
