#!/usr/bin/env bash
# The layering the code relies on, checked on the built programs and the sources:
#   - the core tests and the Qt-free platform tests link no Qt library;
#   - the tools load no codec library at their start (they load one when a job needs it);
#   - no rule (src/*/*_rules.*, src/filelist/id3v1.*) includes main/ (other than the
#     rules there) or platform/qt/;
#   - Qt and POSIX headers are included only under src/platform/, and Qt only under
#     src/platform/qt/;
#   - the folders of src/ form layers: a folder includes only folders below it (the
#     platform layer none), but for the arrows named below. No subsystem reaches up to
#     the window (main/) or to a subsystem above it; the window hands each subsystem
#     its part of it instead (main/window_parts.h).
#
# check_structure.sh SOURCE BUILD   checks all of it;
# check_structure.sh --arrows SOURCE  only prints the include arrows between the folders
#                                     of SOURCE/src and how many run back up (any tree,
#                                     an older commit's too).
set -euo pipefail

# The layers from the bottom up, and the arrows allowed to run back up: the quality
# controls and the Options dialog read rules that live with the conversion (what a
# format writes, which bitrates it holds, how a name template reads).
layers=(platform toolproc settings filelist playback library conversion cluster cli main)
allowed_up=("settings conversion")

# Prints "FROM TO" for each folder of SOURCE/src that includes a file of another.
folder_arrows() {
  local f from to
  while IFS= read -r -d '' f; do
    from=${f#"$1/src/"}
    from=${from%%/*}
    while read -r to; do
      [[ -n "$to" && "$to" != "$from" && -d "$1/src/$to" ]] && echo "$from $to"
    done < <(sed -nE 's|^#include "([a-z_]+)/.*|\1|p' "$f")
  done < <(find "$1/src" -mindepth 2 \( -name '*.h' -o -name '*.cpp' \) -print0)
  return 0
}

rank_of() {
  local i
  for i in "${!layers[@]}"; do [[ "${layers[$i]}" == "$1" ]] && { echo "$i"; return; }; done
  echo -1
}

# "FROM TO" for each arrow that runs back up the layers (or leaves them).
arrows_up() {
  local from to
  while read -r from to; do
    local a b
    a=$(rank_of "$from")
    b=$(rank_of "$to")
    if ((a < 0 || b < 0 || a < b)); then echo "$from $to"; fi
  done < <(folder_arrows "$1" | sort -u)
  return 0
}

if [[ "${1:-}" == "--arrows" ]]; then
  all=$(folder_arrows "$2" | sort -u)
  up=$(arrows_up "$2")
  echo "folder-to-folder include arrows: $(grep -c . <<<"$all" || true)"
  echo "arrows back up the layers (${layers[*]}): $(grep -c . <<<"$up" || true)"
  if [[ -n "$up" ]]; then sed -E 's/^([a-z_]+) ([a-z_]+)$/  \1 -> \2/' <<<"$up"; fi
  exit 0
fi

src="$1"
build="$2"
fail=0
complain() { echo "FAIL: $*" >&2; fail=1; }

for exe in "$build/tests/test_core" "$build/tests/test_posix"; do
  [[ -x "$exe" ]] || { complain "$exe is not built"; continue; }
  if ldd "$exe" | grep -i 'libQt'; then complain "$(basename "$exe") links Qt"; fi
done

for exe in "$build"/app/tools/*.exe; do
  [[ -x "$exe" ]] || { complain "no tools in $build/app/tools"; continue; }
  if ldd "$exe" | grep -E 'lib(sndfile|mp3lame|vorbis|vorbisenc|ogg|opus|opusenc|soxr|FLAC|mpg123)\.'; then
    complain "$(basename "$exe") loads codec libraries at its start"
  fi
done

rules=$(cd "$src/src" && ls */*_rules.h */*_rules.cpp filelist/id3v1.h filelist/id3v1.cpp \
  filelist/music_finder.* conversion/job_plan.* settings/codec_files.*)
for f in $rules; do
  if grep -nE '#include "(main|platform/qt)/' "$src/src/$f" | grep -vE '#include "main/[a-z_]+_rules\.h"'; then
    complain "$f includes the window"
  fi
  if grep -nE '#include <Q' "$src/src/$f"; then complain "$f includes Qt"; fi
done

posix='<(unistd|fcntl|dirent|poll|signal|spawn|pthread|sched|pwd|grp)\.h>|<sys/'
for f in $(cd "$src/src" && find . -name '*.h' -o -name '*.cpp' | grep -v '^./platform/'); do
  if grep -nE "#include ($posix|<Q)" "$src/src/$f"; then complain "$f reaches past the platform layer"; fi
done
for f in $(cd "$src/src" && find platform/posix -name '*.h' -o -name '*.cpp'); do
  if grep -nE '#include <Q' "$src/src/$f"; then complain "$f includes Qt"; fi
done

while read -r from to; do
  allowed=0
  for a in "${allowed_up[@]}"; do [[ "$a" == "$from $to" ]] && allowed=1; done
  if ((allowed == 0)); then
    complain "src/$from includes src/$to, which lies above it: $(cd "$src/src" &&
      grep -lE "^#include \"$to/" -r "$from" | head -3 | tr '\n' ' ')"
  fi
done < <(arrows_up "$src")

[[ $fail -eq 0 ]] && echo "structure holds"
exit $fail
