#!/usr/bin/env bash
# The layering the code relies on, checked on the built programs and the sources:
#   - the core tests and the Qt-free platform tests link no Qt library;
#   - the tools load no codec library at their start (they load one when a job needs it);
#   - no rule (src/*/*_rules.*, src/filelist/id3v1.*) includes main/ (other than the
#     rules there) or platform/qt/;
#   - Qt and POSIX headers are included only under src/platform/, and Qt only under
#     src/platform/qt/.
set -euo pipefail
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

[[ $fail -eq 0 ]] && echo "structure holds"
exit $fail
