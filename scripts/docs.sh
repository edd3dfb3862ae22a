#!/usr/bin/env bash
# Refreshes docs/reliability.md from the report that the last make test wrote into
# build/, so that the committed figures are those of a run that was made on purpose.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/reliability.md ]; then
  echo "docs: no build/reliability.md; run make test first" >&2
  exit 1
fi
cp build/reliability.md docs/reliability.md
echo "docs/reliability.md: refreshed from the last make test"
