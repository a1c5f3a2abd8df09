#!/usr/bin/env bash
# Makes brelmo_sim's Debian package from the build BINARY_DIR with CPack and
# fails unless it holds the program, its man page and copyright, depends only
# on run-time libraries (no -dev package), and lintian finds no error in it.
#   check_deb.sh BINARY_DIR WORK_DIR
set -euo pipefail
binary_dir="$1" work="$2"
rm -rf "$work"
(cd "$binary_dir" && cpack -G DEB -B "$work" >"$work.log" 2>&1) || { cat "$work.log"; exit 1; }
deb="$(ls "$work"/brelmo-sim_*.deb)"

depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
if [ -z "$depends" ] || grep -q -- "-dev\b" <<<"$depends"; then
  echo "the package does not depend on run-time libraries only"
  exit 1
fi
contents="$(dpkg-deb -c "$deb")"
for file in ./usr/bin/brelmo_sim ./usr/share/man/man1/brelmo_sim.1.gz \
            ./usr/share/doc/brelmo-sim/copyright ./usr/share/doc/brelmo-sim/changelog.Debian.gz; do
  grep -qF " $file" <<<"$contents" || { echo "the package lacks $file"; exit 1; }
done
lintian --fail-on error "$deb"
