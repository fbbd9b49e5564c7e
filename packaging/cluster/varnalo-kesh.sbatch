#!/bin/bash
# A Slurm array job: each task converts one shard of the library. Every node sees the
# library, the destination and the journal folder at the same paths (shared storage).
#
#   sbatch --array=0-15%4 varnalo-kesh.sbatch LIBRARY DEST [--format NAME ...]
#
# --array sets the shard count (16 here) and, after %, how many run at once. A task that
# is killed (node lost, scancel, scontrol requeue) and started again converts only the
# jobs its journal has not seen done. Afterwards: varnalo-kesh --report DEST/.journal
#SBATCH --job-name=varnalo-kesh
#SBATCH --cpus-per-task=2
#SBATCH --requeue
#SBATCH --output=varnalo-kesh-%A_%a.log
set -euo pipefail
if [[ $# -lt 2 ]]; then
  echo "usage: sbatch --array=0-N%M $0 LIBRARY DEST [--format NAME ...]" >&2
  exit 2
fi
library=$1
dest=$2
shift 2
exec "${VARNALO_KESH:-varnalo-kesh}" --convert --shard slurm \
  --journal "${JOURNAL:-$dest/.journal}" --jobs "${SLURM_CPUS_PER_TASK:-1}" \
  --dest "$dest" "$@" -- "$library"
