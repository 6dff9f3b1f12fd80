#!/usr/bin/env bash
# Polling capacity of the real service: one device watchdog (every 2 seconds) over N devices
# of korvane_devsim, for SECONDS; prints the service's CPU share, its peak RSS and how many
# polls were skipped as busy (a round that outlasts the period). Loopback only.
# usage: bench/service_polling.sh BUILD_DIR N [SECONDS]
set -euo pipefail
build=$1 count=$2 seconds=${3:-30}
dir=$(mktemp -d /tmp/korvane-bench-XXXXXX)
trap 'kill $srv $sim 2>/dev/null || true; [ -n "${KEEP:-}" ] && echo "kept $dir" || rm -rf "$dir"' EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

mkfifo "$dir/sim.in"
"$build/bin/korvane_devsim" --generate "$count" --search-port 0 --no-coldstart \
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
printf '[GENERAL]\nControlPort=%s\nSnmpPort=%s\nRefAddr=127.0.0.1\nTsrSmsIP=127.0.0.1\n' \
  "$(free_port)" "$(free_port)" >"$dir/Korvane2_srv.ini"
cp "$build/bin/Korvane2_srv" "$dir/"
"$dir/Korvane2_srv" >/dev/null 2>&1 &
srv=$!
sleep 2
read -r u0 s0 < <(awk '{print $14, $15}' /proc/$srv/stat)
sleep "$seconds"
read -r u1 s1 < <(awk '{print $14, $15}' /proc/$srv/stat)
hwm=$(awk '/VmHWM/ {print $2}' /proc/$srv/status)
tck=$(getconf CLK_TCK)
# The log rotates at 5,000,000 bytes: count over every file of it.
count_lines() { cat "$dir"/Korvane2_srv*.log | grep -c "$1" || true; }
polls=$(count_lines 'Geting values from')
busy=$(count_lines '(busy)')
failed=$(count_lines ' failed ')
python3 -c "print('devices=$count seconds=$seconds polls=$polls busy_skips=$busy failed_lines=$failed ' \
  'cpu_percent=%.1f peak_rss_mib=%.1f' % (100.0*(($u1+$s1)-($u0+$s0))/$tck/$seconds, $hwm/1024))"
