#!/usr/bin/env bash
# The plug-in library exports its entry points and nothing else.
set -euo pipefail
library=$1 allowed=$2
exported=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TDBVWRu]$/ {print $3}' | sort -u)
status=0
for symbol in $exported; do
  grep -qx "$symbol" "$allowed" || { echo "unexpected export: $symbol"; status=1; }
done
for entry in createToolkitPlugin createToolkitPluginGui; do
  grep -qx "$entry" <<<"$exported" || { echo "$entry is not exported"; status=1; }
done
exit $status
