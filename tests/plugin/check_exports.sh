#!/usr/bin/env bash
# The plug-in library exports its entry points and nothing else.
set -euo pipefail
library=$1 allowed=$2
exported=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TDBVWRu]$/ {print $3}' | sort -u)
status=0
for symbol in $exported; do
  grep -qx "$symbol" "$allowed" || { echo "unexpected export: $symbol"; status=1; }
done
grep -qx createToolkitPlugin <<<"$exported" || { echo "createToolkitPlugin is not exported"; status=1; }
exit $status
