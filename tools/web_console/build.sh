#!/usr/bin/env bash
# Installs the web console's browser-side packages (package-lock.json) into tools/web_console/node_modules;
# does nothing when they are already there at the locked versions.
set -euo pipefail
cd "$(dirname "$0")"
installed=node_modules/.package-lock.json
if [ -f "$installed" ] && [ "$installed" -nt package-lock.json ]; then
  exit 0
fi
echo "setup: installing the web console's npm packages"
npm ci --no-audit --no-fund --loglevel=error
