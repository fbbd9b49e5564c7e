#!/bin/bash
# GNU parallel runs the shards: here on this machine, or with --sshlogin on others that
# see the library, the destination and the journal folder at the same paths.
#
#   parallel.sh SHARDS LIBRARY DEST [--format NAME ...]
#   PARALLEL_OPTS="--sshlogin 2/node1,2/node2" parallel.sh 16 /srv/music /srv/mp3
#
# parallel keeps as many shards running as there are cores (or as --sshlogin gives), and
# each shard converts on every core of its machine (SHARD_JOBS sets fewer): shards are
# never the same size, and a shard whose neighbours have ended would otherwise leave
# their cores idle to the end. Running more conversions than cores costs next to nothing. A shard that fails is run again with --retries; its
# journal makes that a resume. The exit status is the number of failed shards.
set -euo pipefail
if [[ $# -lt 3 ]]; then
  echo "usage: $0 SHARDS LIBRARY DEST [--format NAME ...]" >&2
  exit 2
fi
shards=$1
library=$2
dest=$3
shift 3
# shellcheck disable=SC2086  # PARALLEL_OPTS holds several options
jobs=()
[[ -n "${SHARD_JOBS:-}" ]] && jobs=(--jobs "$SHARD_JOBS")
exec parallel --quote ${PARALLEL_OPTS:---jobs 100%} --retries 2 --halt never \
  "${VARNALO_KESH:-varnalo-kesh}" --convert --shard {}/"$shards" \
  --journal "${JOURNAL:-$dest/.journal}" "${jobs[@]}" --dest "$dest" "$@" -- "$library" \
  ::: $(seq 0 $((shards - 1)))
