#!/usr/bin/env bash
# The GNU parallel recipe of docs/scale-out.md over ssh, against an sshd started here on a
# loopback port with a throw-away key; its two "hosts" are both 127.0.0.1 and share the
# output folder. Their shards together equal one run.
set -euo pipefail
CLI=$1
SOURCE_DIR=$2
. "$SOURCE_DIR/tests/scale/common.sh"
for tool in /usr/sbin/sshd ssh ssh-keygen parallel; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed (openssh-server, parallel)"; exit 77; }
done

work=$(mktemp -d /tmp/tolvane_ssh.XXXXXX)
sshd_pid=
cleanup() {
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/data"/{in,out,reports} "$work/bin"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/user_key"
cp "$work/user_key.pub" "$work/authorized_keys"
cat >"$work/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
PidFile $work/sshd.pid
CONF
mkdir -p /run/sshd 2>/dev/null || true
/usr/sbin/sshd -D -f "$work/sshd_config" -E "$work/sshd.log" &
sshd_pid=$!
cat >"$work/ssh_config" <<CONF
Host host1 host2
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $work/user_key
  IdentitiesOnly yes
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  LogLevel ERROR
  BatchMode yes
CONF
export PARALLEL_SSH="ssh -F $work/ssh_config" PARALLEL="--will-cite"
for _ in $(seq 50); do $PARALLEL_SSH host1 true 2>/dev/null && break; sleep 0.2; done
$PARALLEL_SSH host2 true || { cat "$work/sshd.log" >&2; echo "sshd did not answer" >&2; exit 1; }

make_corpus "$work/data/in"
"$CLI" -q "$work/data/in" -o "$work/ref" >/dev/null 2>&1 || true

# The command exactly as the guide shows it, over this test's folders; the remote shell
# finds the program by its full path.
recipe "GNU parallel over ssh" | sed -e "s|/data/|$work/data/|g" -e "s|\"tolvane-cli |\"$CLI |" >"$work/run.sh"
grep -q -- '--sshlogin 4/host1,4/host2' "$work/run.sh"
run() {
  rm -f "$work"/data/reports/*
  (cd "$work" && bash run.sh >"$work/paths.txt") || true
}
run
[ "$(ls "$work"/data/reports/report-*.jsonl | wc -l)" -eq 8 ]
check_run "$work/data/in" "$work/data/out" "$work/ref" "$work/data/reports"
run
check_nothing_converted "$work/data/reports"
echo "ssh ok: 8 shards over two hosts equal one run"
