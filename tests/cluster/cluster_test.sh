#!/bin/bash
# Shards under real schedulers: a one-node Slurm (slurmctld and slurmd as root, in a
# private state folder, with no authentication beyond this host) runs a 4-task array
# over a generated library, one task is requeued (killed) mid-way; GNU parallel runs
# the same 4 shards locally. Both must give the outputs of a single run, file by file
# (decoded audio), nothing partial, and every job done exactly once.
#   cluster_test.sh PROGRAM SOURCE_DIR
set -euo pipefail
program=$1
source_dir=$2
if [[ $(id -u) -ne 0 ]]; then
  echo "SKIP: the Slurm daemons are started as root"
  exit 77
fi
for tool in slurmctld slurmd sbatch squeue scontrol parallel ffmpeg; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps.sh)"; exit 1; }
done

work=$(mktemp -d /tmp/vk-cluster.XXXXXX)
pids=()
cleanup() {
  [[ -n "${array:-}" ]] && SLURM_CONF=$work/slurm.conf scancel "$array" 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # A daemon that does not end on its own within 10 s is killed: a failed run must not
  # hang until the test's timeout.
  local end=$((SECONDS + 10)) pid
  for pid in "${pids[@]}"; do
    while kill -0 "$pid" 2>/dev/null && ((SECONDS < end)); do sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  pkill -9 -f "slurmstepd.*$work" 2>/dev/null || true
  for pid in $(shard_programs); do kill -9 "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for log in "$work"/*.log; do [[ -f $log ]] && { echo "--- $log"; tail -n 20 "$log"; }; done
  exit 1
}
source "$(dirname "$0")/../support/wait.sh"

# The programs that run shards of this test's arrays: shard $1, or every one.
shard_programs() {
  local environ pid comm
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    comm=""
    { read -r comm <"/proc/$pid/comm"; } 2>/dev/null || continue
    [[ "$comm" == varnalo-kesh ]] || continue
    grep -qzxF "JOURNAL=$work/slurm-journal" "$environ" 2>/dev/null || continue
    [[ -z "${1:-}" ]] || grep -qzxF "SLURM_ARRAY_TASK_ID=$1" "$environ" 2>/dev/null || continue
    echo "$pid"
  done
}

# The library: 24 songs of 20 s in three folders, with awkward names.
lib=$work/library
for i in $(seq 1 24); do
  folder="$lib/$(((i - 1) % 3)) it's \"here\""
  mkdir -p "$folder"
  ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=$((200 + i * 30)):duration=20" \
    -ac 2 "$folder/-track $i.wav"
done
options=(--format MP3 --quality 128 --stereo)

# Decoded audio of every output, by its path below the destination.
decoded() {
  (cd "$1" && find . -type f | LC_ALL=C sort | while IFS= read -r f; do
    printf '%s %s\n' "$f" "$(ffmpeg -nostdin -v error -i "$f" -f md5 -)"
  done)
}
# Checks a sharded run's destination and journal against the single run.
check_run() {
  local name=$1 dest=$2 journal=$3
  [[ -z "$(find "$dest" -name '.*' ! -name .)" ]] || fail "$name left hidden (partial) files: $(find "$dest" -name '.*')"
  [[ "$(decoded "$dest")" == "$reference" ]] || fail "$name: outputs differ from the single run"
  local done_ids planned_ids
  planned_ids=$("$program" --plan "${options[@]}" --dest "$dest" -- "$lib" |
    grep -o '"id":"[0-9a-f]*"' | LC_ALL=C sort)
  [[ $(grep -c . <<<"$planned_ids") -eq 24 ]] || fail "$name: the plan has $(grep -c . <<<"$planned_ids") jobs"
  done_ids=$(cat "$journal"/*.jsonl | grep '"result":"done"' | grep -o '"id":"[0-9a-f]*"' | LC_ALL=C sort)
  [[ "$done_ids" == "$planned_ids" ]] || fail "$name: not every job is done exactly once:
$(diff <(echo "$planned_ids") <(echo "$done_ids") || true)"
  local report
  report=$("$program" --report "$journal") || fail "$name: --report says: $report"
  [[ "$report" == "24 converted, 0 failed, 0 missing" ]] || fail "$name: --report says: $report"
}

# The single run, and the plan.
"$program" --convert "${options[@]}" --jobs 2 --dest "$work/single" -- "$lib" 2>"$work/single.log" ||
  fail "the single run failed"
reference=$(decoded "$work/single")
[[ $(grep -c . <<<"$reference") -eq 24 ]] || fail "the single run wrote $(grep -c . <<<"$reference") files"
"$program" --plan "${options[@]}" --dest "$work/slurm" -- "$lib" >"$work/plan.jsonl"
# Shard 1's jobs: an id's shard is its value modulo 4, which its last hex digit gives.
shard1=$(grep -o '"id":"[0-9a-f]*"' "$work/plan.jsonl" | cut -d'"' -f4 |
  while read -r id; do (( 16#${id: -1} % 4 == 1 )) && echo "$id"; done | grep -c . || true)
((shard1 >= 2)) || fail "shard 1 of 4 holds only $shard1 jobs: nothing to kill mid-way"

# A one-node Slurm on free ports.
port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 30000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}
node=$(hostname -s)
mkdir -p "$work/state" "$work/spool"
cat >"$work/slurm.conf" <<CONF
ClusterName=vktest
SlurmctldHost=$node(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/none
CredType=cred/none
# A requeued task may start again after this many seconds (120 by default).
AuthInfo=cred_expire=5
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldPort=$(port)
SlurmdPort=$(port)
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
JobRequeue=1
ReturnToService=2
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=vktest Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm.conf
slurmctld -D -i -f "$SLURM_CONF" >"$work/slurmctld.out.log" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N "$node" >"$work/slurmd.out.log" 2>&1 &
pids+=($!)
node_idle() { [[ "$(sinfo -h -o %t 2>/dev/null)" == idle ]]; }
wait_for -t 60 "the Slurm node to come up" node_idle

# Four shards, two at a time, one core each.
array=$(VARNALO_KESH=$program JOURNAL=$work/slurm-journal sbatch --parsable \
  --array=0-3%2 --cpus-per-task=1 -D "$work" -o "$work/task-%a.log" \
  "$source_dir/packaging/cluster/varnalo-kesh.sbatch" "$lib" "$work/slurm" "${options[@]}")
# Kill shard 1 once it has converted a file, before it has converted all of its files.
# On a fast machine a shard's few files take a second or two, less than a requeue takes
# to reach it: the shard's program is stopped (SIGSTOP) as soon as its first file is in
# the journal, so that the requeue finds it mid-way; Slurm continues a task before it
# signals it.
journal1=$work/slurm-journal/shard-1-of-4.jsonl
# The shard's program makes its journal before its first file: it is found then, while
# it converts that file, and stopped the moment the file is in the journal.
deadline=$((SECONDS + 120))
shard1_program=""
until [[ -n "$shard1_program" ]]; do
  ((SECONDS < deadline)) || fail "gave up waiting for shard 1 to start"
  [[ -e "$journal1" ]] && shard1_program=$(shard_programs 1)
  [[ -n "$shard1_program" ]] || sleep 0.05
done
until [[ -s "$journal1" ]]; do
  ((SECONDS < deadline)) || fail "gave up waiting for shard 1 to convert a file"
  sleep 0.01
done
for pid in $shard1_program; do kill -STOP "$pid" 2>/dev/null || true; done
before=$(grep -c . "$journal1")
scontrol requeue "${array}_1" || fail "scontrol requeue failed"
((before < shard1)) || fail "shard 1 had ended ($before of $shard1) before it could be killed"
array_ended() { [[ -z "$(squeue -h -j "$array" 2>/dev/null)" ]]; }
wait_for -t 300 "the array to end" array_ended
echo "slurm: shard 1 was killed after $before of its $shard1 jobs and requeued"
check_run slurm "$work/slurm" "$work/slurm-journal"

# The same four shards under GNU parallel on this machine.
VARNALO_KESH=$program JOURNAL=$work/parallel-journal PARALLEL_OPTS="--jobs 2" \
  "$source_dir/packaging/cluster/parallel.sh" 4 "$lib" "$work/parallel" "${options[@]}" \
  >"$work/parallel.log" 2>&1 || fail "GNU parallel ran a shard that failed"
check_run parallel "$work/parallel" "$work/parallel-journal"
echo PASS
