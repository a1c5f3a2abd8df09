#!/usr/bin/env bash
# Installs the build BINARY_DIR into a fresh prefix under WORK_DIR and checks
# what a user of the installed brelmo_sim meets: the program answers
# --version and tones its embedded photograph, its man page reads with man,
# and its copyright file is in place.
#   check_install.sh BINARY_DIR WORK_DIR
set -euo pipefail
binary_dir="$1" work="$2"
rm -rf "$work"
prefix="$work/prefix"
cmake --install "$binary_dir" --prefix "$prefix" >/dev/null

"$prefix/bin/brelmo_sim" --version | grep -qx "brelmo_sim [0-9]*\.[0-9]*\.[0-9]*" || {
  echo "the installed brelmo_sim does not tell its version"
  exit 1
}
"$prefix/bin/brelmo_sim" -o "$work/toned.png"
[ -s "$work/toned.png" ] || { echo "the installed brelmo_sim wrote no picture"; exit 1; }

page="$(MANWIDTH=80 man -l -P cat "$prefix/share/man/man1/brelmo_sim.1.gz" 2>/dev/null)"
for expected in "brelmo_sim - " "--version" "--output"; do
  grep -qF -- "$expected" <<<"$page" || { echo "the man page lacks '$expected'"; exit 1; }
done
grep -q "^License: " "$prefix/share/doc/brelmo-sim/copyright" ||
  { echo "no copyright file"; exit 1; }
echo "installed into $prefix: program, man page, copyright"
