#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh built: lintian, its contents against the
# expected layout, the unit and maintainer scripts, and the installed service run from a
# scratch root as an unprivileged user with KORVANE_HOME in a temporary folder, reached by the
# installed korvanectl on its local socket, and the unit's sandbox as systemd rates it. Prints
# "N passed, M failed"; exit 0 only when all pass.
set -uo pipefail
cd "$(dirname "$0")/../.."

deb=$(ls build/package/korvane_*_amd64.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
  echo "check-package: no package in build/package (run scripts/package.sh)" >&2
  exit 1
fi

passed=0
failed=0
check() {  # check NAME COMMAND...: runs COMMAND, counts and reports the result
  local name=$1
  shift
  if "$@"; then
    echo "PASS $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    failed=$((failed + 1))
  fi
}

scratch=$(mktemp -d)
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# lintian: every tag it still reports is overridden with its reason in the package.
check lintian lintian --fail-on error,warning "$deb"

# Contents: the expected layout, nothing more and nothing less.
contents() {
  dpkg-deb -c "$deb" | awk '{ print $1, $6 ($7 == "->" ? " -> " $8 : "") }' | sed 's| \./| /|' |
    sort
}
expected_contents() {
  local expected=packaging/expected-contents.txt
  diff -u "$expected" <(contents) >"$scratch/contents.diff" ||
    { cat "$scratch/contents.diff"; return 1; }
}
check contents expected_contents

root=$scratch/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$scratch/control"

scripts_parse() {
  local script
  for script in postinst prerm postrm; do
    sh -n "$scratch/control/$script" || return 1
  done
}
check maintainer-scripts-parse scripts_parse

# The maintainer scripts with every command that would touch the machine replaced by a
# recorder: what each script asks for on install, upgrade, remove and purge.
maintainer_scripts_keep_state_until_purge() {
  local stubs=$scratch/stubs record=$scratch/record command
  mkdir -p "$stubs"
  for command in adduser addgroup deluser delgroup install chown rm systemctl; do
    printf '#!/bin/sh\necho "%s $*" >> "%s"\n' "$command" "$record" >"$stubs/$command"
    chmod +x "$stubs/$command"
  done
  # No korvane user yet; on purge the user exists.
  printf '#!/bin/sh\n[ -n "$KORVANE_USER_EXISTS" ]\n' >"$stubs/getent"
  chmod +x "$stubs/getent"
  run() { PATH="$stubs:$PATH" sh "$scratch/control/$1" "${@:2}"; }

  : >"$record"
  run postinst configure || return 1
  grep -q '^adduser --system --group --home /var/lib/korvane' "$record" || return 1
  # The home folder is there before the user (adduser warns of one it cannot reach).
  [ "$(grep -n '^install -d -m 0750 /var/lib/korvane' "$record" | cut -d: -f1)" -lt \
    "$(grep -n '^adduser' "$record" | cut -d: -f1)" ] || return 1
  grep -q '^addgroup --system korvane-admin' "$record" || return 1
  : >"$record"
  KORVANE_USER_EXISTS=1 run postinst configure 3.1.0 || return 1
  ! grep -q '^adduser\|^addgroup' "$record" || return 1
  ! grep -q 'enable' "$record" || return 1
  : >"$record"
  run prerm upgrade 3.1.2 && run postrm upgrade 3.1.2 && run prerm remove && run postrm remove ||
    return 1
  ! grep -q '^rm\|^deluser' "$record" || return 1
  : >"$record"
  KORVANE_USER_EXISTS=1 run postrm purge || return 1
  grep -q '^rm -rf /var/lib/korvane' "$record" && grep -q '^deluser --system korvane' "$record" &&
    grep -q '^delgroup --system korvane-admin' "$record"
}
check maintainer-scripts-keep-state-until-purge maintainer_scripts_keep_state_until_purge

unit_verifies() {
  local unit=$root/lib/systemd/system/Korvane2_Service.service
  grep -qx 'ExecStart="/opt/korvane/Korvane2_srv"' "$unit" || return 1
  grep -qx 'User=korvane' "$unit" || return 1
  grep -qx 'Environment=KORVANE_HOME=/var/lib/korvane' "$unit" || return 1
  if command -v systemd-analyze >/dev/null; then
    # systemd checks that the program exists: point the unit at the scratch root's copy.
    mkdir -p "$scratch/verify"
    sed "s|^ExecStart=.*|ExecStart=\"$root/opt/korvane/Korvane2_srv\"|" "$unit" \
      >"$scratch/verify/Korvane2_Service.service"
    systemd-analyze verify --man=no "$scratch/verify/Korvane2_Service.service" \
      >"$scratch/verify.log" 2>&1 || { cat "$scratch/verify.log"; return 1; }
  fi
}
check unit unit_verifies

# systemd's own rating of the unit's sandbox: 0 is the tightest, 10 none at all.
unit_exposure_is_low() {
  local unit=$root/lib/systemd/system/Korvane2_Service.service exposure
  if ! systemd-analyze security --help 2>/dev/null | grep -q -- --offline; then
    echo "systemd-analyze security --offline is not available here"
    return 1
  fi
  mkdir -p "$scratch/security"
  sed "s|^ExecStart=.*|ExecStart=\"$root/opt/korvane/Korvane2_srv\"|" "$unit" \
    >"$scratch/security/Korvane2_Service.service"
  exposure=$(systemd-analyze security --offline=true --no-pager \
    "$scratch/security/Korvane2_Service.service" 2>&1 |
    sed -n 's/.*Overall exposure level for Korvane2_Service.service: \([0-9.]*\).*/\1/p')
  echo "unit exposure: ${exposure:-unknown}"
  [ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e <= 2.5) }'
}
check unit-exposure unit_exposure_is_low

# The password utility runs as root through pkexec: with a fixed argument list only, and
# never without the administrator's password.
password_wrapper_takes_no_arguments() {
  local wrapper=$root/opt/korvane/korvane-passwd policy
  policy=$root/usr/share/polkit-1/actions/org.korvane.passwd.policy
  sh "$wrapper" -platformpluginpath /tmp 2>/dev/null
  [ $? -eq 2 ] || return 1
  sh "$wrapper" --stdin --operator --extra 2>/dev/null
  [ $? -eq 2 ] || return 1
  [ "$(grep -c '<allow_[a-z]*>auth_admin</allow_' "$policy")" -eq 3 ]
}
check password-wrapper password_wrapper_takes_no_arguments

same_unit_as_install() {
  # Korvane2_srv --install writes the text the package ships, for the same program path.
  mkdir -p "$scratch/units"
  "$root/opt/korvane/Korvane2_srv" --install --unit-dir "$scratch/units" >/dev/null || return 1
  sed 's|^ExecStart=.*|ExecStart="/opt/korvane/Korvane2_srv"|' \
    "$scratch/units/Korvane2_Service.service" |
    diff -u "$root/lib/systemd/system/Korvane2_Service.service" - >/dev/null
}
check install-writes-the-packaged-unit same_unit_as_install

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

installed_service_runs_unprivileged() {
  local home=$scratch/home control trap user=nobody socket
  control=$(free_port)
  trap=$(free_port)
  mkdir -p "$home"
  socket=$home/Korvane2_srv.sock
  printf '[GENERAL]\nControlPort=%s\nSnmpPort=%s\nRefAddr=127.0.0.1\n' "$control" "$trap" \
    >"$home/Korvane2_srv.ini"
  chown -R "$user" "$home" 2>/dev/null || user=$(id -un)
  chmod 0755 "$scratch" "$root" "$home"
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid="$user" --regid=nogroup --clear-groups \
      env KORVANE_HOME="$home" "$root/opt/korvane/Korvane2_srv" >"$scratch/service.out" 2>&1 &
  else
    KORVANE_HOME="$home" "$root/opt/korvane/Korvane2_srv" >"$scratch/service.out" 2>&1 &
  fi
  service_pid=$!
  local i
  for i in $(seq 1 100); do
    grep -q "Control Server: Listen on local socket" "$home/Korvane2_srv.log" 2>/dev/null && break
    sleep 0.1
  done
  # A change needs a login: the installed korvanectl logs in on the local socket (root may
  # use the built-in password there) and the service stores the setting in its home folder,
  # not beside the program.
  KORVANE_PASSWORD=qopel "$root/opt/korvane/korvanectl" --socket "$socket" \
    --timeout 20 settings set SmtpPort=2526 >"$scratch/ctl.out" 2>&1 ||
    { cat "$scratch/ctl.out" "$scratch/service.out"; return 1; }
  grep -q '^SmtpPort=2526' "$home/Korvane2_srv.ini" || return 1
  [ ! -e "$root/opt/korvane/Korvane2_srv.log" ] || return 1
  [ "$(stat -c %U "$home/Korvane2_srv.log")" = "$user" ] || return 1
  if [ "$(id -u)" -eq 0 ]; then
    # Any other local user is refused the built-in password.
    setpriv --reuid=nobody --regid=nogroup --clear-groups env KORVANE_PASSWORD=qopel \
      "$root/opt/korvane/korvanectl" --socket "$socket" --timeout 20 remove 1 \
      >"$scratch/nobody.out" 2>&1
    [ $? -eq 4 ] || { cat "$scratch/nobody.out"; return 1; }
  fi
  # The password set without a window, as root, is read by the service's user at once.
  echo "rack-room-7" | KORVANE_HOME="$home" "$root/opt/korvane/Korvane_passwd" --stdin \
    >/dev/null || return 1
  [ "$(stat -c %U "$home/Korvane2_srv.ini")" = "$user" ] || return 1
  KORVANE_PASSWORD=rack-room-7 "$root/opt/korvane/korvanectl" --socket "$socket" \
    --timeout 20 settings set SmtpPort=2527 >"$scratch/ctl.out" 2>&1 ||
    { cat "$scratch/ctl.out"; return 1; }
}
check installed-service-runs-unprivileged installed_service_runs_unprivileged

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
