#!/usr/bin/env bash
# The Slurm job array of docs/scale-out.md, submitted to a one-node cluster started here
# on 127.0.0.1 (munge, slurmctld and slurmd as this test's own processes, state in a
# temporary folder, all stopped at the end): its shards together equal one run.
set -euo pipefail
CLI=$1
SOURCE_DIR=$2
. "$SOURCE_DIR/tests/scale/common.sh"
for tool in munged slurmctld slurmd sbatch; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed (slurm-wlm, munge)"; exit 77; }
done

work=$(mktemp -d /tmp/tolvane_slurm.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work"/{munge,state,spool,bin} "$work/data"/{in,out,reports}
chmod 700 "$work/munge"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge/munge.key"
munged --force --foreground --key-file="$work/munge/munge.key" --socket="$work/munge/munge.socket" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" \
  --seed-file="$work/munge/munged.seed" >"$work/munged.out" 2>&1 &
pids+=($!)

node=$(hostname -s)
export SLURM_CONF="$work/slurm.conf"
cat >"$SLURM_CONF" <<CONF
ClusterName=tolvane
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
AuthType=auth/munge
AuthInfo=socket=$work/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
ReturnToService=2
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
NodeName=$node NodeAddr=127.0.0.1 CPUs=2 RealMemory=1000 State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP OverSubscribe=YES
CONF
for _ in $(seq 50); do [ -S "$work/munge/munge.socket" ] && break; sleep 0.1; done
slurmctld -D -i >"$work/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D >"$work/slurmd.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  sinfo -h -o %T 2>/dev/null | grep -qE '^(idle|mixed)' && break
  sleep 0.3
done
sinfo -h -o %T | grep -qE '^(idle|mixed)' || { cat "$work"/*.out >&2; echo "the cluster did not come up" >&2; exit 1; }

make_corpus "$work/data/in"
ln -s "$CLI" "$work/bin/tolvane-cli"
export PATH="$work/bin:$PATH"
tolvane-cli -q "$work/data/in" -o "$work/ref" >/dev/null 2>&1 || true

# The job script exactly as the guide shows it, over this test's folders and 4 tasks.
recipe "Slurm job array" | sed -e "s|/data/|$work/data/|g" -e 's|--array=1-16|--array=1-4|' \
  -e 's|--cpus-per-task=4|--cpus-per-task=1|' >"$work/job.sh"
grep -q 'shard "${SLURM_ARRAY_TASK_ID}/${SLURM_ARRAY_TASK_COUNT}"' "$work/job.sh"
submit() {
  rm -f "$work"/data/reports/*
  sbatch --wait --quiet -o "$work/task-%a.log" -D "$work" "$work/job.sh" || true
  [ "$(ls "$work"/data/reports/report-*.jsonl | wc -l)" -eq 4 ] || { cat "$work"/task-*.log >&2; exit 1; }
}
submit
check_run "$work/data/in" "$work/data/out" "$work/ref" "$work/data/reports"
submit
check_nothing_converted "$work/data/reports"
echo "slurm ok: 4 array tasks equal one run"
