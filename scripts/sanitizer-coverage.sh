#!/usr/bin/env bash
# Which of the tests matching REGEX reach code of src/ or tools/ that the rest of the
# AddressSanitizer run does not: the grounds of the plain_only label
# (tests/test_properties.cmake). Builds a tree with line coverage in build-coverage,
# runs the sanitized run's other tests together and each weighed test alone, and then,
# the most expensive first (by CTest's own timings of earlier runs), drops a weighed
# test when the others and the weighed tests still kept reach all of its lines.
#   scripts/sanitizer-coverage.sh REGEX
# Prints "plain only: NAME" or "keep: NAME (N lines of its own, in FILES)". JOBS (the
# processors by default) builds and tests at once.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $# -eq 1 ]] || { echo "usage: $0 REGEX" >&2; exit 2; }
weigh=$1
jobs=${JOBS:-$(nproc)}
tree=$PWD/build-coverage
out=$tree/coverage-runs
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="--coverage -O0" \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage -DCMAKE_SHARED_LINKER_FLAGS=--coverage -DVK_BENCH=OFF \
  -DBUILD_TESTING=ON >/dev/null
cmake --build "$tree" --parallel "$jobs"
# What the asan test preset leaves out by name.
exclude=$(cmake -P /dev/stdin <<'CMAKE'
file(READ CMakePresets.json presets)
string(JSON count LENGTH "${presets}" testPresets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${presets}" testPresets ${i} name)
  if(name STREQUAL "asan")
    string(JSON regex GET "${presets}" testPresets ${i} filter exclude name)
    message("${regex}")
  endif()
endforeach()
CMAKE
)
names() { ctest --test-dir "$tree" -N "$@" | sed -n 's/^ *Test *#[0-9]*: //p'; }
mapfile -t weighed < <(names -E "$exclude" | grep -E -- "$weigh" || true)
[[ ${#weighed[@]} -gt 0 ]] || { echo "no test of the sanitized run matches $weigh" >&2; exit 2; }
escape() { sed 's/[][\.*^$+?(){}|]/\\&/g'; }
others_re="^($(printf '%s\n' "${weighed[@]}" | escape | paste -sd '|'))$"

rm -rf "$out"
mkdir -p "$out"
GCOV_PREFIX=$out/others ctest --test-dir "$tree" -j "$jobs" -E "$exclude|$others_re" \
  -LE plain_only >"$out/others.log" || true
for i in "${!weighed[@]}"; do
  GCOV_PREFIX=$out/$i ctest --test-dir "$tree" -R "^$(escape <<<"${weighed[$i]}")$" \
    >"$out/$i.log" || true
done

# The lines of src/ and tools/ that a run reached, "file:line" sorted.
reached() {
  local run=$1
  (cd "$tree" && find . -name '*.gcno' -exec cp --parents {} "$run$tree/" \;)
  find "$run$tree" -name '*.gcda' -print0 | (cd "$run$tree" && xargs -0 -r gcov -t 2>/dev/null) |
    awk -v root="$PWD/" '
      /^ *-: *0:Source:/ { sub(/^ *-: *0:Source:/, ""); file = $0; keep = index(file, root "src/") == 1 || index(file, root "tools/") == 1; next }
      keep { split($0, f, ":"); n = f[1]; gsub(/[ *]/, "", n); if (n ~ /^[0-9]+$/ && n > 0) { l = f[2]; gsub(/ /, "", l); print substr(file, length(root) + 1) ":" l } }' |
    sort -u
}
reached "$out/others" >"$out/others.lines"
for i in "${!weighed[@]}"; do reached "$out/$i" >"$out/$i.lines"; done

# The weighed tests by their cost in earlier runs, the most expensive first.
costs=$tree/Testing/Temporary/CTestCostData.txt
order=$(for i in "${!weighed[@]}"; do
  cost=$(awk -v n="${weighed[$i]}" '$1 == n { print $3 }' "$costs" 2>/dev/null | head -1)
  echo "${cost:-0} $i"
done | sort -rn | cut -d' ' -f2)
declare -A kept
for i in "${!weighed[@]}"; do kept[$i]=1; done
for i in $order; do
  rest=("$out/others.lines")
  for j in "${!kept[@]}"; do [[ $j == "$i" ]] || rest+=("$out/$j.lines"); done
  own=$(sort -u "${rest[@]}" | comm -23 "$out/$i.lines" -)
  if [[ -z "$own" ]]; then
    unset "kept[$i]"
    echo "plain only: ${weighed[$i]}"
  fi
done
for i in "${!kept[@]}"; do
  rest=("$out/others.lines")
  for j in "${!kept[@]}"; do [[ $j == "$i" ]] || rest+=("$out/$j.lines"); done
  own=$(sort -u "${rest[@]}" | comm -23 "$out/$i.lines" -)
  echo "keep: ${weighed[$i]} ($(grep -c . <<<"$own") lines of its own, in $(cut -d: -f1 <<<"$own" | sort -u | paste -sd ' '))"
done
