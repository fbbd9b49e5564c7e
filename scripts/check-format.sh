#!/usr/bin/env bash
# Fails when a source file differs from what clang-format makes of it. With --fix,
# formats them in place.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=(--dry-run -Werror)
[[ "${1:-}" == "--fix" ]] && mode=(-i)
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --style=file "${mode[@]}"
[[ "${1:-}" == "--fix" ]] || echo "format check passed"
