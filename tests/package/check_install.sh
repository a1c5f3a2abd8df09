#!/usr/bin/env bash
# Installs the build BINARY_DIR into a fresh prefix under WORK_DIR and checks
# what a user of the installed brelmo_sim meets: the program answers
# --version and tones its embedded photograph, its man page reads with man
# and describes every option, and its copyright file is in place.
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

# The man page is the manual: every section a man page has, read without a
# warning from man, and every option --help lists described under OPTIONS
# (wide, so that no option is broken across lines).
man_page="$prefix/share/man/man1/brelmo_sim.1.gz"
warnings="$(MANWIDTH=80 man --warnings -l -P cat "$man_page" 2>&1 >/dev/null)"
[ -z "$warnings" ] || { echo "man warns of the man page: $warnings"; exit 1; }
page="$(MANWIDTH=250 man -l -P cat "$man_page" 2>/dev/null)"
grep -q "^ *brelmo_sim - " <<<"$page" || { echo "the man page has no NAME line"; exit 1; }
for section in NAME SYNOPSIS DESCRIPTION OPTIONS EXAMPLES "EXIT STATUS" FILES "SEE ALSO"; do
  grep -qx "$section" <<<"$page" || { echo "the man page lacks its $section section"; exit 1; }
done
options="$(sed -n '/^OPTIONS$/,/^EXAMPLES$/p' <<<"$page")"
for option in $("$prefix/bin/brelmo_sim" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -qE -- "(^|[ ,])$option( |,|\$)" <<<"$options" ||
    { echo "the man page's OPTIONS do not describe $option"; exit 1; }
done
grep -q "^License: " "$prefix/share/doc/brelmo-sim/copyright" ||
  { echo "no copyright file"; exit 1; }
echo "installed into $prefix: program, man page, copyright"
