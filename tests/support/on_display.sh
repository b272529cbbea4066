#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test on a real X display (Xvfb, the xcb platform) instead of the offscreen one.
# Exit 77 (skipped) when there is no Xvfb to run on. KR7300_SCREEN: its size, 1920x1080x24 unless given.
set -euo pipefail
command -v xvfb-run >/dev/null || { echo "SKIP: xvfb-run is not installed (scripts/setup installs it)"; exit 77; }
exec xvfb-run -a -s "-screen 0 ${KR7300_SCREEN:-1920x1080x24}" env QT_QPA_PLATFORM=xcb "$@"
