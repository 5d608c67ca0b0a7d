#!/usr/bin/env bash
# Fails when a path that docs/architecture.md names in backticks is not in the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
missing=0
for path in $(grep -o '`[A-Za-z0-9_./-]*/[A-Za-z0-9_./-]*`' docs/architecture.md | tr -d '`' | sort -u); do
  if [ ! -e "$path" ]; then
    echo "docs/architecture.md names $path, which does not exist"
    missing=$((missing + 1))
  fi
done
[ "$missing" -eq 0 ] && echo "docs: every path in docs/architecture.md exists"
[ "$missing" -eq 0 ]
