#!/usr/bin/env bash
# The playground's browser tests: installs their driver (playwright-core, as package-lock.json pins
# it; no browser download, they drive Debian's Chromium) and runs them with node --test.
# Usage: run.sh PLAYGROUND_DIR FFRUN. Exits 77 (skipped) when the playground is not built:
# scripts/build-playground.sh builds it, and the README's test command runs that first.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
PLAYGROUND_DIR=$(realpath -m "$1")
FFRUN=$(realpath "$2")
export PLAYGROUND_DIR FFRUN
if [ ! -f "$PLAYGROUND_DIR/glitch.wasm" ]; then
  echo "skipped: no playground in $PLAYGROUND_DIR (scripts/build-playground.sh builds it)"
  exit 77
fi
if [ "$(node -p 'process.versions.node.split(".")[0]')" -lt 20 ] || ! command -v npm > /dev/null; then
  echo "the browser tests need Node 20 or later and npm; this is Node $(node --version)" >&2
  exit 1
fi
cd "$here"
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
exec node --test playground.test.mjs
