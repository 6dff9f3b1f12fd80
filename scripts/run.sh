#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Korvane and runs the service in the foreground
# from a folder of the build tree (its settings, rules and log lie beside it there).
#
#   scripts/run.sh           the service alone
#   scripts/run.sh --demo    also two simulated devices that send traps to it, demo rules, and
#                            (when a display is there) the configuration client and the tray
#                            notifier connected to it
#
# Ports: control 1233 (the desktop programs' default) and traps 1162 (162 needs root);
# change them in the folder's Korvane2_srv.ini. Stop with Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."

demo=0
case "${1:-}" in
  --demo) demo=1 ;;
  "") ;;
  *) echo "usage: scripts/run.sh [--demo]" >&2; exit 2 ;;
esac

scripts/deps

build=${KORVANE_BUILD:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
targets="Korvane2_srv korvane_devsim mailsend1.15b5"
[ "$demo" -eq 1 ] && targets="$targets Korvane_client Korvane_tools"
# shellcheck disable=SC2086
cmake --build "$build" -j "$(nproc)" --target $targets

run="$build/run"
mkdir -p "$run/mibs"
# The mail program lies beside the service; the shutdown helper deliberately does not, so a
# rule on this development machine cannot power it off.
cp -f "$build/bin/Korvane2_srv" "$build/bin/mailsend1.15b5" "$run/"
cp -f mibs/*.txt "$run/mibs/"
if [ ! -f "$run/Korvane2_srv.ini" ]; then
  printf '[GENERAL]\nControlPort=1233\nSnmpPort=1162\nRefAddr=127.0.0.1\n' > "$run/Korvane2_srv.ini"
fi
# In the build tree the built-in password opens the TCP port to this machine (an installed
# service never does this), and the local socket lies where this user's desktop programs look
# for it.
if ! grep -q '^AllowBuiltInPassword=' "$run/Korvane2_srv.ini"; then
  sed -i '/^\[GENERAL\]/a AllowBuiltInPassword=1' "$run/Korvane2_srv.ini"
fi
if [ -n "${XDG_RUNTIME_DIR:-}" ] && ! grep -q '^ControlSocket=' "$run/Korvane2_srv.ini"; then
  sed -i "/^\[GENERAL\]/a ControlSocket=$XDG_RUNTIME_DIR/korvane/Korvane2_srv.sock" \
    "$run/Korvane2_srv.ini"
fi
trap_port=$(sed -n 's/^SnmpPort=\([0-9]*\).*/\1/p' "$run/Korvane2_srv.ini" | head -n 1)

if [ "$demo" -eq 0 ]; then
  echo "Service folder: $run (log: $run/Korvane2_srv.log)"
  exec "$run/Korvane2_srv"
fi

[ -f "$run/Korvane2_srv.xml" ] || cp scripts/demo/Korvane2_srv.xml "$run/"
# The simulated boxes send SNMPv3 authPriv traps as user "demo"; each box has its own engine
# ID (80007ed903 and its MAC). The service seals these demo keys when it next stores settings.
demo_keys="SHA-256 demo-auth-key AES demo-priv-key"
if ! grep -q '^TrapUsers=' "$run/Korvane2_srv.ini"; then
  sed -i "/^\[GENERAL\]/a TrapUsers=demo 0x80007ed903000a59000001 $demo_keys; demo 0x80007ed903000a59000002 $demo_keys" \
    "$run/Korvane2_srv.ini"
fi
"$run/Korvane2_srv" &
service=$!
tail -n 0 -F "$run/Korvane2_srv.log" 2>/dev/null &
tail_pid=$!
desktop_pids=""
cleanup() {
  # shellcheck disable=SC2086
  kill "$service" "$tail_pid" $desktop_pids 2>/dev/null || true
  wait "$service" 2>/dev/null || true
}
trap cleanup EXIT INT TERM

sleep 1
# With a display the demo shows itself: the tray notifier for the pop-ups, then the
# configuration client with the demo's rules (it finds the tray notifier running). They read
# their connection from a settings folder of the demo's own, never from the user's.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  control_port=$(sed -n 's/^ControlPort=\([0-9]*\).*/\1/p' "$run/Korvane2_srv.ini" | head -n 1)
  mkdir -p "$run/desktop/Velmar/Korvane"
  printf '[GENERAL]\nAddress=127.0.0.1\nPort=%s\n' "${control_port:-1233}" \
    > "$run/desktop/Velmar/Korvane/Korvane_client.ini"
  for program in Korvane_tools Korvane_client; do
    APPDATA="$PWD/$run/desktop" "$PWD/$build/bin/$program" >/dev/null 2>&1 &
    desktop_pids="$desktop_pids $!"
    sleep 1  # the tray notifier holds its lock before the client looks for it
  done
  echo "The configuration client and the tray notifier show the demo (settings: $run/desktop)."
fi
cat <<MSG
Demo: two simulated boxes (127.0.0.2 "Server room", 127.0.0.3 "Cellar") send their traps to
the service on UDP port ${trap_port:-1162}. Type simulator commands, for example:
  sensor 1 215 41.5     the server room gets too hot (rule "Server room too hot" fires)
  sensor 1 215 22       and cools down again
  input 1 1 1           the door opens
  coldstart all         every box powers up again
  help                  all commands;  quit (or Ctrl-D) ends the demo
MSG
"$build/bin/korvane_devsim" --config sim/example.conf --trap-target "127.0.0.1:${trap_port:-1162}" \
  --search-port 0 --trap-version 3 --v3-user demo --v3-auth SHA-256 --v3-auth-key demo-auth-key \
  --v3-priv AES --v3-priv-key demo-priv-key
