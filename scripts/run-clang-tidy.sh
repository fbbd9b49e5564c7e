#!/usr/bin/env bash
# clang-tidy over the program, the tools, the tests and the benchmarks, with the
# compile commands of the build in BUILD (default build/). Any finding fails, and so
# does a clang-tidy that crashes or cannot run: its exit status is checked, not only
# its output.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
[[ -f "$build/compile_commands.json" ]] || { echo "no $build/compile_commands.json: build first" >&2; exit 2; }
command -v clang-tidy >/dev/null || { echo "clang-tidy is not installed" >&2; exit 2; }

# Every source file the build compiles; a file missing from the compile commands would
# be checked with guessed flags, so it is an error.
mapfile -d '' files < <(git ls-files -z -- 'src/*.cpp' 'tools/*.cpp' 'tests/*.cpp' 'bench/*.cpp')
[[ ${#files[@]} -gt 0 ]] || { echo "no source files found" >&2; exit 2; }
missing=0
for f in "${files[@]}"; do
  grep -qF "\"file\": \"$PWD/$f\"" "$build/compile_commands.json" ||
    grep -qF "\"file\": \"$f\"" "$build/compile_commands.json" ||
    { echo "not in $build/compile_commands.json: $f" >&2; missing=1; }
done
[[ $missing -eq 0 ]] || exit 2

log="$build/clang-tidy.log"
# Four files per run, as many runs at once as the machine has cores. xargs exits 123
# when a run reported findings, 124 or 125 when one crashed or was killed: anything but
# 0 fails the check.
status=0
printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet \
  >"$log" 2>&1 || status=$?
grep -v '^[0-9]* warnings\? \(and [0-9]* errors\? \)\?generated' "$log" || true
if [[ $status -eq 124 || $status -eq 125 ]] ||
  grep -qE 'PLEASE submit a bug report|Stack dump|Segmentation fault|terminate called' "$log"; then
  echo "clang-tidy crashed (exit status $status)" >&2
  exit 1
fi
if [[ $status -ne 0 ]] || grep -qE '(error|warning):' "$log"; then
  echo "clang-tidy found problems (exit status $status)" >&2
  exit 1
fi
echo "clang-tidy passed: ${#files[@]} files"
