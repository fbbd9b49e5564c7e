#!/usr/bin/env bash
# The lists of scripts/install-deps.sh against what the build really looks for.
#
# The build is configured twice into temporary folders, as `make run` configures it
# (without the tests) and as `make test` does (with them), tracing every find_package,
# pkg_check_modules, find_path and find_program of the project's own CMake files. Each
# thing found is traced to the Debian package that holds it (dpkg -S on the config
# file, the .pc file, the header or the program). A requirement of the run build must
# come with the build or run lists (so `make run` installs it); one of the full build
# with any list. "Comes with" means: listed, pulled in by a listed package, or
# essential. The engines the tools start and the commands of the screenshot path are
# held to the run and display lists the same way.
#
# usage: install_lists_test.sh SOURCE_DIR
set -uo pipefail
src=$(cd "$1" && pwd)
lists="$src/scripts/install-deps.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The packages of some lists with everything they pull in, one a line.
closure() {
  local listed
  mapfile -t listed < <("$lists" --list "$@")
  {
    printf '%s\n' "${listed[@]}"
    apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
      --no-breaks --no-replaces --no-enhances "${listed[@]}" 2>/dev/null |
      sed -n 's/^ *\(Pre\)\{0,1\}Depends: <\{0,1\}\([^ >:]*\).*/\2/p; s/^\([a-z0-9][^ :]*\).*/\1/p'
  } | sort -u
}

# The package that holds a file, tried also across the /bin and /usr/bin merge.
owner() {
  local path=$1 real
  real=$(readlink -f "$path" 2>/dev/null || echo "$path")
  for p in "$path" "$real" "${path#/usr}" "${real#/usr}" "/usr$path" "/usr$real"; do
    local found
    found=$(dpkg -S "$p" 2>/dev/null | grep -v '^diversion' | head -n1 | cut -d: -f1)
    [[ -n "$found" ]] && { echo "$found"; return; }
  done
}

essential() {
  [[ "$(dpkg-query -W -f='${Essential}' "$1" 2>/dev/null)" == "yes" ]]
}

# Checks that the package holding `path` (found for `what`) comes with `allowed`.
check_owner() {
  local what=$1 path=$2 allowed=$3 lists_named=$4 package
  if [[ -z "$path" || ! -e "$path" ]]; then
    fail "$what: nothing found on this machine (${path:-no path})"
    return
  fi
  package=$(owner "$path")
  if [[ -z "$package" ]]; then
    fail "$what: $path belongs to no Debian package"
    return
  fi
  if grep -qx "$package" "$allowed" || essential "$package"; then
    echo "ok: $what ($path) comes with $package"
  else
    fail "$what: $path is in $package, which $lists_named"
  fi
}

cache_value() {
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt" | head -n1
}

# Configures into `dir` with `flags` and checks each requirement against `allowed`.
check_configure() {
  local dir=$1 allowed=$2 lists_named=$3 optional_too=$4
  shift 4
  if ! cmake -S "$src" -B "$dir" -G Ninja --trace-expand "$@" >"$dir.out" 2>"$dir.trace"; then
    fail "configuring with $* failed:"
    grep -v "^/" "$dir.trace" | tail -n 20
    return
  fi
  local seen=0 line file cmd args
  while IFS= read -r line; do
    file=${line%%(*}
    [[ "$file" == "$src"/* ]] || continue
    [[ "$line" =~ \)\ *:\ *(find_package|pkg_check_modules|find_path|find_program|find_library)\((.*)\)\ *$ ]] ||
      continue
    cmd=${BASH_REMATCH[1]}
    read -r -a args <<<"${BASH_REMATCH[2]}"
    seen=$((seen + 1))
    local where="${line%%:*}"
    where=${where#"$src"/}
    case "$cmd" in
      find_package)
        case "${args[0]}" in
          Threads) ;;  # the C library
          PkgConfig)
            check_owner "$where find_package(PkgConfig)" "$(cache_value "$dir" PKG_CONFIG_EXECUTABLE)" \
              "$allowed" "$lists_named" ;;
          Qt6)
            local in_components=false c
            for c in "${args[@]:1}"; do
              if [[ "$c" == COMPONENTS ]]; then in_components=true; continue; fi
              $in_components || continue
              local config
              config="$(cache_value "$dir" "Qt6${c}_DIR")/Qt6${c}Config.cmake"
              check_owner "$where Qt6 $c" "$config" "$allowed" "$lists_named"
            done ;;
          *)
            local name=${args[0]} d
            d=$(cache_value "$dir" "${name}_DIR")
            local config="$d/${name}Config.cmake"
            [[ -e "$config" ]] || config="$d/$(echo "$name" | tr 'A-Z' 'a-z')-config.cmake"
            check_owner "$where find_package($name)" "$config" "$allowed" "$lists_named" ;;
        esac ;;
      pkg_check_modules)
        local m
        for m in "${args[@]:1}"; do
          case "$m" in REQUIRED | QUIET | IMPORTED_TARGET | GLOBAL | NO_CMAKE_PATH | NO_CMAKE_ENVIRONMENT_PATH) continue ;; esac
          m=${m%%[<>=]*}
          check_owner "$where pkg-config module $m" \
            "$(pkg-config --variable=pcfiledir "$m" 2>/dev/null)/$m.pc" "$allowed" "$lists_named"
        done ;;
      find_path)
        check_owner "$where find_path(${args[1]})" "$(cache_value "$dir" "${args[0]}")/${args[1]}" \
          "$allowed" "$lists_named" ;;
      find_program | find_library)
        local value
        value=$(cache_value "$dir" "${args[0]}")
        # A program the run build can do without is looked for, not required; the
        # full build makes everything and needs it.
        if [[ " ${args[*]} " != *" REQUIRED "* ]] && ! $optional_too; then
          echo "ok: $where ${args[1]} is optional here"
          continue
        fi
        check_owner "$where ${args[1]}" "$value" "$allowed" "$lists_named" ;;
    esac
  done <"$dir.trace"
  # A trace that matched nothing means the pattern above no longer fits cmake's.
  [[ $seen -gt 3 ]] || fail "the configure trace named only $seen requirements"
}

closure build run >"$work/run-build"
closure build run display test package >"$work/all"

echo "== the run build (make run): build and run lists"
check_configure "$work/run" "$work/run-build" "neither the build nor the run list installs" false -DBUILD_TESTING=OFF
echo "== the full build (make test): every list"
check_configure "$work/full" "$work/all" "no list installs" true -DBUILD_TESTING=ON

# The full build must look for more than the run build (GoogleTest): else the run
# build would not have left the tests out.
grep -q 'find_package(GTest' "$work/run.trace" && fail "the run build looks for GoogleTest"
grep -q 'find_package(GTest' "$work/full.trace" || fail "the full build does not look for GoogleTest"

echo "== the engines the tools start: run list"
mapfile -t engines < <(grep -hoE '(Require|Find)Engine\("[^"]*"' "$src"/tools/*.cpp | sed 's/.*("//; s/"$//' | sort -u)
[[ ${#engines[@]} -ge 4 ]] || fail "found only ${#engines[@]} engines in tools/"
for engine in "${engines[@]}"; do
  check_owner "engine $engine" "$(command -v "$engine")" "$work/run-build" "neither the build nor the run list installs"
done

echo "== the screenshot of a machine without a display: display list"
closure display >"$work/display"
for command in Xvfb xdpyinfo xdotool import; do
  grep -q "\b$command\b" "$src/scripts/run.sh" || fail "scripts/run.sh no longer runs $command"
  check_owner "scripts/run.sh $command" "$(command -v "$command")" "$work/display" "the display list does not install"
done

echo "== a list that does not exist"
"$lists" --list nonesuch >/dev/null 2>&1
[[ $? -eq 2 ]] || fail "install-deps.sh --list nonesuch did not end with 2"

if [[ $failures -gt 0 ]]; then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
