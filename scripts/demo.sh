#!/bin/sh
# SPDX-License-Identifier: MIT
# Compresses and restores a sample file to show the built program working.
set -e
vok=${1:-build/vok}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp README.md "$dir/sample"
"$vok" "$dir/sample"
"$vok" -d "$dir/sample.vok" "$dir/restored"
cmp "$dir/sample" "$dir/restored"
echo "Round trip of README.md: restored file is identical."
