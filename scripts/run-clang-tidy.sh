#!/usr/bin/env bash
# clang-tidy over the program's and the tools' sources, with the compile commands of
# the build in BUILD (default build/). Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
[[ -f "$build/compile_commands.json" ]] || { echo "no $build/compile_commands.json: build first" >&2; exit 2; }
files=$(git ls-files -- 'src/*.cpp' 'tools/*.cpp')
# Four files per run, as many runs at once as the machine has cores.
printf '%s\n' $files | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet \
  >"$build/clang-tidy.log" 2>&1 || true
grep -v '^[0-9]* warnings\? generated' "$build/clang-tidy.log" || true
if grep -qE 'error:|warning:' "$build/clang-tidy.log"; then
  echo "clang-tidy found problems" >&2
  exit 1
fi
echo "clang-tidy passed"
