#!/usr/bin/env bash
# Polling capacity of the real service: one device watchdog (every 2 seconds) over N devices
# of korvane_devsim, for SECONDS, with the poll log at LEVEL (full or changes); prints the
# service's CPU share, its peak RSS, the log lines it wrote and how many polls were skipped
# as busy (a round that outlasts the period). The service runs on core 1 and the simulator
# on core 0 when there are two. Loopback only.
# usage: bench/service_polling.sh BUILD_DIR N [SECONDS] [LEVEL]
# SERVICE=PATH measures another service program (an older build) with the same simulator.
set -euo pipefail
build=$1 count=$2 seconds=${3:-30} level=${4:-full}
pin_service=() pin_sim=()
if [ "$(nproc)" -ge 2 ]; then pin_service=(taskset -c 1) pin_sim=(taskset -c 0); fi
dir=$(mktemp -d /tmp/korvane-bench-XXXXXX)
trap 'kill $srv $sim 2>/dev/null || true; [ -n "${KEEP:-}" ] && echo "kept $dir" || rm -rf "$dir"' EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

mkfifo "$dir/sim.in"
"${pin_sim[@]}" "$build/bin/korvane_devsim" --generate "$count" --search-port 0 --no-coldstart \
  <"$dir/sim.in" >"$dir/sim.out" 2>&1 &
sim=$!
exec 3>"$dir/sim.in"
echo list >&3
for _ in $(seq 100); do grep -q 'search port' "$dir/sim.out" && break; sleep 0.1; done

python3 - "$dir" <<'PY'
import re, sys
d = sys.argv[1]
devices = re.findall(r'^(?:\S+ )?\d+ (127\.[\d.]+):(\d+) model', open(d + '/sim.out').read(), re.M)
items = ''.join(f'<DevItem><IP>{a}</IP><Port>{p}</Port><SrcStatus></SrcStatus></DevItem>'
                for a, p in devices)
open(d + '/Korvane2_srv.xml', 'w').write(
    '<?xml version="1.0" encoding="utf-8"?><Rules><Rule><ID>1</ID><ConditionType>1</ConditionType>'
    '<ActionType>0</ActionType><Name>Capacity</Name><Condition><Period>1</Period>'
    '<DelayValue>0</DelayValue><DelayUnit>0</DelayUnit><Periodical>0</Periodical>'
    f'<DevList>{items}</DevList><Edge>3</Edge><RefActiv>0</RefActiv><DevError>1</DevError>'
    '<SensError>0</SensError><OutOfRange>0</OutOfRange><InvokeAll>1</InvokeAll></Condition>'
    '<Action><PopupEnable>0</PopupEnable></Action></Rule></Rules>')
print(len(devices), 'devices in the rule')
PY
printf '[GENERAL]\nControlPort=%s\nSnmpPort=%s\nRefAddr=127.0.0.1\nTsrSmsIP=127.0.0.1\nLogFileCount=1000\nPollLog=%s\n' \
  "$(free_port)" "$(free_port)" "$level" >"$dir/Korvane2_srv.ini"
cp "${SERVICE:-$build/bin/Korvane2_srv}" "$dir/Korvane2_srv"
"${pin_service[@]}" "$dir/Korvane2_srv" >/dev/null 2>&1 &
srv=$!
sleep 2
read -r u0 s0 < <(awk '{print $14, $15}' /proc/$srv/stat)
sleep "$seconds"
read -r u1 s1 < <(awk '{print $14, $15}' /proc/$srv/stat)
hwm=$(awk '/VmHWM/ {print $2}' /proc/$srv/status)
tck=$(getconf CLK_TCK)
# The log rotates at 5,000,000 bytes: count over every file of it.
count_lines() { cat "$dir"/Korvane2_srv*.log | grep -c "$1" || true; }
lines=$(cat "$dir"/Korvane2_srv*.log | wc -l)
polls=$(count_lines 'Geting values from')
busy=$(count_lines '(busy)')
failed=$(count_lines ' failed ')
python3 -c "print('devices=$count level=$level seconds=$seconds log_lines=$lines polls=$polls busy_skips=$busy failed_lines=$failed ' \
  'cpu_percent=%.1f peak_rss_mib=%.1f' % (100.0*(($u1+$s1)-($u0+$s0))/$tck/$seconds, $hwm/1024))"
