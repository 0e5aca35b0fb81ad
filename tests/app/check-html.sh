#!/bin/sh
# Passes when xmllint's HTML parser reads the page without a single error or warning.
set -u
out=$(xmllint --html --noout "$1" 2>&1)
status=$?
if [ "$status" -ne 0 ] || [ -n "$out" ]; then
  printf '%s\n' "$out"
  exit 1
fi
