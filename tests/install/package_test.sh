#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages from the build tree (kr7300d-tool, and kr7300d-sim apart), checks
# what each holds and says of itself, and has Debian's checker (lintian) find nothing to say
# beyond information. Unpacks them with dpkg -x into a temporary root and checks and starts what
# they hold: --help and --version, the manual pages, the desktop entry, icons and AppStream
# file, the monitor's systemd unit and example config, the bash completion, the maintainer
# scripts (on stand-ins for the system's tools), the tool on the offscreen platform opening a
# port from comm.set on the packaged simulator, kr7300d reading past a comm.set and a ports.map
# that are named pipes, and the tool starting past such a ports.map. lintian, appstreamcli and
# systemd-analyze are skipped, each with a message, where not installed. Exit 77 (skipped) where
# Debian's packaging tools are missing.
set -euo pipefail
build=$1
for command in cpack dpkg-deb dpkg-shlibdeps readelf; do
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
# Debian's own checks, both packages in one run: no error, no warning.
if command -v lintian >/dev/null; then
  said=$(lintian --fail-on error,warning --display-info "$work"/out/*.deb 2>&1) ||
    { echo "$said"; fail "lintian reports errors or warnings"; }
  grep -v '^running with root privileges' <<<"$said" || true
else
  echo "SKIP: lintian is not installed"
fi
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
  # Debian's machine-readable copyright file, pointing to the licence's text on the system.
  local copyright=$alone/usr/share/doc/$name/copyright
  [ -s "$copyright" ] || fail "$name: usr/share/doc/$name/copyright missing"
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" &&
    grep -q '/usr/share/common-licenses/GPL-3' "$copyright" || fail "$name: copyright is no DEP-5 file naming GPL-3"
  zcat "$alone/usr/share/doc/$name/changelog.gz" | head -n 1 | grep -q "^kr7300d-tool ($(dpkg-deb -f "$deb" Version)) " ||
    fail "$name: the changelog's latest entry is not this version"
  extra=$(cd "$alone" && find . -type f | grep -v -E "$files" || true)
  [ -z "$extra" ] || fail "$name: unexpected files: $extra"
  dpkg -x "$deb" "$root"
}
# The tool: its two programs, their entry, icons, AppStream file, manual pages, completion,
# documents, and the monitor's unit; no simulator.
check_package "$tool_deb" "kr7300d-tool kr7300d" \
  '^\./usr/bin/kr7300d(-tool)?$|^\./usr/share/man/man1/kr7300d(-tool)?\.1\.gz$|^\./usr/share/applications/|^\./usr/share/icons/hicolor/|^\./usr/share/metainfo/[a-z0-9.]+\.metainfo\.xml$|^\./usr/share/bash-completion/completions/kr7300d$|^\./usr/lib/systemd/system/kr7300d-monitor\.service$|^\./usr/share/doc/kr7300d-tool/'
# The simulator alone, with its manual page.
check_package "$sim_deb" "kr7300d-sim" \
  '^\./usr/bin/kr7300d-sim$|^\./usr/share/man/man1/kr7300d-sim\.1\.gz$|^\./usr/share/doc/kr7300d-sim/(copyright|changelog\.gz)$'
[ "$(dpkg-deb -f "$tool_deb" Suggests)" = kr7300d-sim ] || fail "kr7300d-tool does not suggest kr7300d-sim"

for file in usr/share/applications/kr7300d-tool.desktop usr/share/doc/kr7300d-tool/README.md \
  usr/share/doc/kr7300d-tool/copyright usr/share/doc/kr7300d-tool/examples/monitor.conf \
  usr/share/icons/hicolor/48x48/apps/kr7300d-tool.png usr/share/icons/hicolor/256x256/apps/kr7300d-tool.png; do
  [ -s "$root/$file" ] || fail "$file missing"
done
desktop=$root/usr/share/applications/kr7300d-tool.desktop
grep -qx 'Exec=kr7300d-tool' "$desktop" && grep -qx 'Icon=kr7300d-tool' "$desktop" &&
  grep -q '^Name\[zh_CN\]=' "$desktop" && grep -q '^Name=' "$desktop" || fail "desktop entry incomplete"
grep -qx 'Exec=kr7300d-tool --record' "$desktop" && grep -qx 'Exec=kr7300d-tool --sensor-operations' "$desktop" &&
  grep -qx 'Exec=kr7300d-tool --scan' "$desktop" && grep -qx 'Exec=kr7300d-tool --traffic' "$desktop" ||
  fail "desktop entry without the companion windows' actions"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop" || fail "desktop entry invalid"; fi
# The AppStream file: valid as software centres read it (offline: its URLs unchecked), named by
# its id, launching the desktop entry installed beside it.
metainfo=$(ls "$root"/usr/share/metainfo/*.metainfo.xml)
id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
[ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "$(basename "$metainfo") is not named by its id $id"
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
[ -s "$root/usr/share/applications/$launchable" ] || fail "the AppStream file launches $launchable, which is not installed"
grep -q "<release version=\"$(dpkg-deb -f "$tool_deb" Version)\"" "$metainfo" || fail "the AppStream file's release is not this version"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate: $metainfo"
else
  echo "SKIP: appstreamcli is not installed"
fi
# The command line links Qt Core and Qt SerialPort, no Gui, no Widgets.
needed=$(readelf -d "$root/usr/bin/kr7300d" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
grep -q 'libQt6SerialPort' <<<"$needed" || fail "kr7300d does not link Qt SerialPort: $needed"
! grep -q -e 'libQt6Gui' -e 'libQt6Widgets' <<<"$needed" || fail "kr7300d links Qt Gui or Widgets: $needed"
manual=$root/usr/share/man/man1/kr7300d.1.gz
[ -s "$manual" ] || fail "usr/share/man/man1/kr7300d.1.gz missing"
zcat "$manual" | grep -q '^\.SH EXIT STATUS' || fail "the manual page has no exit statuses"
# Every page a SEE ALSO names is there.
for page in $(zcat "$root"/usr/share/man/man1/*.1.gz | sed -n 's/^\.BR \(.*\) (1),\?$/\1/p' | sed 's/\\-/-/g' | sort -u); do
  [ -s "$root/usr/share/man/man1/$page.1.gz" ] || fail "a manual page names $page(1), which is not installed"
done
# The completion is kr7300d's own, and bash takes it.
completion=$root/usr/share/bash-completion/completions/kr7300d
[ "$("$root/usr/bin/kr7300d" --completion bash)" = "$(cat "$completion")" ] || fail "the completion is not kr7300d's"
[ "$(bash -c "source '$completion' && complete -p kr7300d")" = "complete -F _kr7300d kr7300d" ] ||
  fail "bash does not complete kr7300d with the installed completion"

# The monitor's unit: the daemon on the default config, as its own user with the serial group,
# restarted on failure, logging to the journal; and what systemd says of it.
unit=$root/usr/lib/systemd/system/kr7300d-monitor.service
for line in 'ExecStart=/usr/bin/kr7300d monitor --config /etc/kr7300d/monitor.conf' 'User=kr7300d' \
  'SupplementaryGroups=dialout' 'Restart=on-failure' 'StandardError=journal' 'WantedBy=multi-user.target'; do
  grep -qxF "$line" "$unit" || fail "kr7300d-monitor.service has no line $line"
done
if command -v systemd-analyze >/dev/null; then
  # Checked as it is, but for kr7300d's path: the program is unpacked here, not installed.
  mkdir "$work/unit"
  sed "s|/usr/bin/kr7300d|$root/usr/bin/kr7300d|" "$unit" >"$work/unit/kr7300d-monitor.service"
  said=$(systemd-analyze verify --man=no "$work/unit/kr7300d-monitor.service" 2>&1) || fail "systemd-analyze verify: $said"
  [ -z "$said" ] || fail "systemd-analyze verify: $said"
  systemd-analyze security --offline=yes "$work/unit/kr7300d-monitor.service" 2>/dev/null | grep 'Overall exposure' || true
else
  echo "SKIP: systemd-analyze is not installed"
fi

# The postinst in a root of its own (DPKG_ROOT) with Debian's systemd helper, adduser and getent
# stand-ins: the user is made, and the service enabled only at a first installation where the
# config is already there, and left as the administrator left it by an upgrade.
stand_ins=$work/stand-ins
dpkg_root=$work/dpkg-root
mkdir -p "$stand_ins" "$work/control" "$dpkg_root/usr/lib/systemd/system"
dpkg-deb -e "$tool_deb" "$work/control"
cp "$unit" "$dpkg_root/usr/lib/systemd/system/"
printf '#!/bin/sh\necho adduser "$@" >>"$CALLS"\n' >"$stand_ins/adduser"
printf '#!/bin/sh\n[ "$1" = passwd ] && [ "$2" = kr7300d ] && [ -n "$USER_EXISTS" ]\n' >"$stand_ins/getent"
chmod +x "$stand_ins"/*
wants=$dpkg_root/etc/systemd/system/multi-user.target.wants/kr7300d-monitor.service
# postinst ARGUMENTS...: its adduser calls.
postinst() {
  : >"$work/calls"
  CALLS=$work/calls DPKG_ROOT=$dpkg_root DPKG_MAINTSCRIPT_PACKAGE=kr7300d-tool DPKG_MAINTSCRIPT_NAME=postinst \
    PATH=$stand_ins:$PATH sh "$work/control/postinst" "$@" || fail "postinst $* failed"
  cat "$work/calls"
}
calls=$(postinst configure)
grep -q '^adduser --system --group .* kr7300d$' <<<"$calls" || fail "postinst made no system user: $calls"
[ ! -e "$wants" ] || fail "postinst enabled the service without a config"
[ -z "$(USER_EXISTS=1 postinst configure 14.11.10)" ] || fail "postinst made the user again"
[ ! -e "$wants" ] || fail "an upgrade enabled the service"
rm -rf "$dpkg_root/var" "$dpkg_root/etc"
mkdir -p "$dpkg_root/etc/kr7300d"
touch "$dpkg_root/etc/kr7300d/monitor.conf"
postinst configure >/dev/null
[ -L "$wants" ] || fail "postinst did not enable the service at a first installation with a config"
rm "$wants"
postinst configure 14.11.10 >/dev/null
[ ! -e "$wants" ] || fail "an upgrade enabled the service the administrator disabled"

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
