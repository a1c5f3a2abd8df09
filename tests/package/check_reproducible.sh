#!/usr/bin/env bash
# Builds Brelmo_pf.exe a second time from a copy of the source in another
# folder, later and with another umask, packs both builds with
# ./scripts/package and fails unless the ZIPs and SHA256SUMS are the same
# bytes. The first package takes its time and commit from git; the copy
# (which has no git) is given them.
#   check_reproducible.sh SOURCE_DIR BINARY_DIR WORK_DIR
set -euo pipefail
source_dir="$1" binary_dir="$2" work="$3"
rm -rf "$work"
mkdir -p "$work/copy"

(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard) |
  (cd "$source_dir" && tar --null -T - -cf -) | (umask 027 && tar -xf - -C "$work/copy")
export SOURCE_DATE_EPOCH BRELMO_COMMIT
SOURCE_DATE_EPOCH="$(git -C "$source_dir" log -1 --format=%ct)"
BRELMO_COMMIT="$(git -C "$source_dir" rev-parse HEAD)"
(
  umask 027
  cd "$work/copy"
  cmake --preset windows -DBRELMO_BUILD_TESTS=OFF >"$work/copy-build.log"
  cmake --build build/windows -j "$(nproc)" --target Brelmo_pf >>"$work/copy-build.log"
  scripts/package --build "$PWD/build/windows" --output "$work/second" >/dev/null
)
(unset SOURCE_DATE_EPOCH BRELMO_COMMIT &&
  "$source_dir/scripts/package" --build "$binary_dir" --output "$work/first" >/dev/null)

same=1
for made in "$work"/first/*; do
  name="${made##*/}"
  if ! cmp "$made" "$work/second/$name"; then
    same=
    echo "$name differs between the two builds"
  fi
done
if [ -z "$same" ]; then  # which members differ
  for build in first second; do
    mkdir -p "$work/unpacked-$build"
    (cd "$work/unpacked-$build" && unzip -q "$work/$build"/*.zip)
  done
  diff -r "$work/unpacked-first" "$work/unpacked-second" || true
  exit 1
fi
echo "the two builds give the same $(cd "$work/first" && echo *)"
