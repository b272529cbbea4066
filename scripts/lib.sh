# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the scripts: where things are, and the simulator on a pseudo-terminal.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
tool=$build/src/kr7300d-tool
sim=$build/tools/sim/kr7300d-sim

# start_simulator DIR [simulator options...]: the module on a pseudo-terminal, linked at DIR/COM4.
# Sets sim_pid and exports KR7300_COM4 for the tool.
start_simulator() {
  local dir=$1
  shift
  "$sim" --link "$dir/COM4" "$@" >"$dir/sim.out" 2>"$dir/sim.err" &
  sim_pid=$!
  for _ in $(seq 100); do
    [ -e "$dir/COM4" ] && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$dir/sim.err" >&2; return 1; }
    sleep 0.05
  done
  export KR7300_COM4=$dir/COM4
}

stop_simulator() {
  [ -n "${sim_pid:-}" ] || return 0
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}
