#!/usr/bin/env bash
# The whole job a person runs on a photograph of 24 megapixels, timed as
# whole processes: brelmo_sim beside the codec floor (decoding the input to
# memory plus encoding the result, each alone, with the same library and
# save options) and beside the tools a person would use instead, at their
# default settings. Prints a Markdown table: the median wall time of
# BRELMO_RUNS runs (default 5) and the largest peak memory (max RSS).
#
# Exits with status 1 when a target is not met, and names the command
# that failed when one does.
#
# Usage: bench/whole_job.sh BRELMO_SIM WORK_FOLDER
set -euo pipefail
trap 'echo "whole_job.sh: this command failed (status $?): $BASH_COMMAND" >&2' ERR
sim="$(realpath "$1")"
work="$2"
runs="${BRELMO_RUNS:-5}"
here="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$work"
cd "$work"

# A photograph's kind of content: the default picture enlarged ten times
# (smooth structure) with grain of its own in each band. Random noise alone
# is not a photograph, and no codec compresses it.
if [ ! -f photo.png ] || [ ! -f photo.jpg ]; then
  echo "Making a 6000 x 4000 photo-like picture in $work" >&2
  vips resize "$here/sim/files/read/default_picture/coffee.png" smooth.v 10 --kernel cubic
  for band in 0 1 2; do
    vips gaussnoise "grain$band.v" 6000 4000 --sigma 3 --mean 0 --seed "$((band + 1))"
  done
  vips bandjoin "grain0.v grain1.v grain2.v" grain.v
  vips add smooth.v grain.v sum.v
  vips cast sum.v photo.v uchar
  vips copy photo.v photo.png
  vips copy photo.v "photo.jpg[Q=90]"
  rm -f smooth.v grain*.v sum.v photo.v
fi

# sepia as a colour matrix, for the tools that take one
printf '3 3\n0.393 0.769 0.189\n0.349 0.686 0.168\n0.272 0.534 0.131\n' >sepia.mat
recolor="0.393,0.769,0.189,0.349,0.686,0.168,0.272,0.534,0.131"

# Runs a command $runs times; prints "median_seconds max_kib".
measure() {
  local times=() peak=0 line seconds kib
  for _ in $(seq "$runs"); do
    if ! /usr/bin/time -f '%e %M' -o time.txt "$@" >/dev/null 2>errors.txt; then
      echo "whole_job.sh: this command failed: $*" >&2
      cat errors.txt time.txt >&2
      exit 1
    fi
    line="$(tail -1 time.txt)"
    seconds="${line% *}"
    kib="${line#* }"
    times+=("$seconds")
    [ "$kib" -gt "$peak" ] && peak="$kib"
  done
  printf '%s %s\n' "$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')" "$peak"
}

png_options="[compression=1,filter=sub]"  # brelmo_sim's own PNG settings
declare -A seconds peak
record() {
  local key="$1"
  shift
  local result
  result="$(measure "$@")"
  read -r "seconds[$key]" "peak[$key]" <<<"$result"
}

echo "Measuring ($runs runs each)..." >&2
record png_decode vips copy photo.png decoded.v
record png_encode vips copy decoded.v "floor.png$png_options"
record jpg_decode vips copy photo.jpg decoded.v
# Every JPEG is written as brelmo_sim writes one by default: quality 90,
# no chroma subsampling (libvips' automatic mode at that quality).
record jpg_encode vips copy decoded.v "floor.jpg[Q=90]"
record sim_png "$sim" photo.png -o out.png
record sim_jpg "$sim" photo.jpg -o out.jpg
record vips_png vips recomb photo.png vips.png sepia.mat
record vips_jpg vips recomb photo.jpg "vips.jpg[Q=90]" sepia.mat
record gm_png gm convert photo.png -recolor "$recolor" gm.png
record gm_jpg gm convert photo.jpg -recolor "$recolor" -quality 90 -sampling-factor 1x1 gm.jpg
record im_png convert photo.png -sepia-tone 80% im.png
record im_jpg convert photo.jpg -sepia-tone 80% -quality 90 -sampling-factor 1x1 im.jpg
rm -f decoded.v

floor_png="$(echo "${seconds[png_decode]} + ${seconds[png_encode]}" | bc -l)"
floor_jpg="$(echo "${seconds[jpg_decode]} + ${seconds[jpg_encode]}" | bc -l)"
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
mib() { printf '%.0f' "$(echo "$1 / 1024" | bc -l)"; }
size_mib() { printf '%.1f' "$(echo "$(stat -c %s "$1") / 1048576" | bc -l)"; }

echo
echo "| command | PNG → PNG s | × floor | JPEG → JPEG s | × floor | peak MiB (PNG / JPEG) | PNG out MiB |"
echo "|---|---:|---:|---:|---:|---:|---:|"
printf '| codec floor: `vips copy` in, then out | %.2f | 1.00 | %.2f | 1.00 | %s / %s | %s |\n' \
  "$floor_png" "$floor_jpg" "$(mib "${peak[png_decode]}")" "$(mib "${peak[jpg_decode]}")" \
  "$(size_mib floor.png)"
row() {
  local name="$1" key="$2" file="$3"
  printf '| %s | %s | %s | %s | %s | %s / %s | %s |\n' "$name" \
    "${seconds[${key}_png]}" "$(ratio "${seconds[${key}_png]}" "$floor_png")" \
    "${seconds[${key}_jpg]}" "$(ratio "${seconds[${key}_jpg]}" "$floor_jpg")" \
    "$(mib "${peak[${key}_png]}")" "$(mib "${peak[${key}_jpg]}")" "$(size_mib "$file")"
}
row '`brelmo_sim in -o out`' sim out.png
row '`vips recomb` (sepia matrix)' vips vips.png
row 'GraphicsMagick `-recolor` (sepia matrix)' gm gm.png
row 'ImageMagick `-sepia-tone 80%`' im im.png

# The targets, checked on this run's figures.
pixels=$((6000 * 4000))
memory_bound_kib=$(((pixels * 6 / 1024) + 64 * 1024))
fastest_jpg="$(printf '%s\n' "${seconds[vips_jpg]}" "${seconds[gm_jpg]}" "${seconds[im_jpg]}" | sort -n | head -1)"
fastest_png="$(printf '%s\n' "${seconds[vips_png]}" "${seconds[gm_png]}" "${seconds[im_png]}" | sort -n | head -1)"
unmet=0
check() {
  if [ "$(echo "$2" | bc -l)" = 1 ]; then
    echo "- met: $1"
  else
    echo "- NOT met: $1"
    unmet=$((unmet + 1))
  fi
}
echo
check "PNG ≤ 1.25 × floor ($(ratio "${seconds[sim_png]}" "$floor_png"))" "${seconds[sim_png]} <= 1.25 * $floor_png"
check "JPEG ≤ 1.25 × floor ($(ratio "${seconds[sim_jpg]}" "$floor_jpg"))" "${seconds[sim_jpg]} <= 1.25 * $floor_jpg"
check "PNG faster than every other tool (fastest ${fastest_png} s)" "${seconds[sim_png]} < $fastest_png"
check "JPEG ≤ 1.3 × the fastest other tool ($(ratio "${seconds[sim_jpg]}" "$fastest_jpg"))" \
  "${seconds[sim_jpg]} <= 1.3 * $fastest_jpg"
check "peak memory ≤ 6 bytes/pixel + 64 MiB = $(mib "$memory_bound_kib") MiB" \
  "${peak[sim_png]} <= $memory_bound_kib && ${peak[sim_jpg]} <= $memory_bound_kib"
rm -f errors.txt
if [ "$unmet" -gt 0 ]; then
  echo "whole_job.sh: $unmet target(s) not met" >&2
  exit 1
fi
