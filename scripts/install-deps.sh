#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the Debian packages that building and testing vok needs (or the
# packages named as arguments), as root directly or through sudo; otherwise
# names them and stops.
set -e
packages=${*:-"cmake g++ make pkg-config libdivsufsort-dev libgtest-dev python3 groff-base dpkg-dev"}
missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $package"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  apt-get update && apt-get install -y $missing
elif command -v sudo >/dev/null 2>&1; then
  sudo apt-get update && sudo apt-get install -y $missing
else
  echo "Please install these Debian packages:$missing" >&2
  echo "as root: apt-get install$missing" >&2
  exit 1
fi
