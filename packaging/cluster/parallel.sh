#!/bin/bash
# GNU parallel runs the shards: here on this machine, or with --sshlogin on others that
# see the library, the destination and the journal folder at the same paths.
#
#   parallel.sh SHARDS LIBRARY DEST [--format NAME ...]
#   PARALLEL_OPTS="--sshlogin 2/node1,2/node2" parallel.sh 16 /srv/music /srv/mp3
#
# Each shard runs with --jobs 1; parallel keeps as many shards running as there are
# cores (or as --sshlogin gives). A shard that fails is run again with --retries; its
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
exec parallel --quote ${PARALLEL_OPTS:---jobs 100%} --retries 2 --halt never \
  "${VARNALO_KESH:-varnalo-kesh}" --convert --shard {}/"$shards" \
  --journal "${JOURNAL:-$dest/.journal}" --jobs 1 --dest "$dest" "$@" -- "$library" \
  ::: $(seq 0 $((shards - 1)))
