#!/usr/bin/env bash
# Formats every C and C++ file of the tree with the project's .clang-format:
#   scripts/format.sh           rewrites the files in place
#   scripts/format.sh --check   changes nothing; lists each unformatted file
#                               and fails (a stage of the test command)
# clang-format 14 (Debian 12's) is the reference: other versions format some
# constructs differently, so the check insists on it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh format

check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

tool=$(command -v clang-format-14 || command -v clang-format)
if ! "$tool" --version | grep -q 'version 14\.'; then
  echo "format: $tool is not clang-format 14: $("$tool" --version)" >&2
  exit 1
fi

# The tracked sources when this is a git checkout, otherwise every source
# outside the build folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.h' '*.c' '*.cpp')
else
  mapfile -t files < <(find . -path './build*' -prune -o -type f \
    \( -name '*.h' -o -name '*.c' -o -name '*.cpp' \) -print | sed 's|^\./||' | sort)
fi

if [ $check -eq 0 ]; then
  "$tool" -i "${files[@]}"
  exit 0
fi
unformatted=()
for f in "${files[@]}"; do
  "$tool" --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  printf 'format: not formatted with .clang-format: %s\n' "${unformatted[@]}" >&2
  echo "format: run scripts/format.sh to format them" >&2
  exit 1
fi
echo "format: ${#files[@]} files formatted"
