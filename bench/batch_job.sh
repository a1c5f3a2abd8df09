#!/usr/bin/env bash
# A photo album toned as a person would: 20 photo-like 12 MP JPEGs to
# JPEG, whole processes, with brelmo_sim's batch (every core) beside a
# one-at-a-time loop of brelmo_sim, a `vips recomb` loop and `gm mogrify`
# with the same sepia matrix as bench/whole_job.sh. Prints a Markdown
# table: the median wall time of BRELMO_RUNS runs (default 3), and the peak
# memory: the largest process (max RSS) and, for the batch, all of its
# processes together (sampled every 50 ms). Stops, naming the command, when
# a command fails.
#
# Usage: bench/batch_job.sh BRELMO_SIM WORK_FOLDER
set -euo pipefail
sim="$(realpath "$1")"
work="$2"
runs="${BRELMO_RUNS:-3}"
count=20
here="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$work"
cd "$work"

files_in() { find "$1" -maxdepth 1 -type f -name '*.jpg' | wc -l; }

# As in whole_job.sh: the embedded photograph enlarged (to 4242 x 2828,
# 12 MP) with grain of its own in each band, a different grain per photo.
if [ ! -d album ] || [ "$(files_in album)" != "$count" ]; then
  echo "Making $count photo-like 12 MP JPEGs in $work/album" >&2
  rm -rf album
  mkdir album
  vips resize "$here/sim/files/read/default_picture/coffee.png" smooth.v 7.07 --kernel cubic
  read -r width height < <(vipsheader -f width smooth.v | tr '\n' ' '; vipsheader -f height smooth.v)
  for photo in $(seq -w 1 "$count"); do
    for band in 0 1 2; do
      vips gaussnoise "grain$band.v" "$width" "$height" --sigma 3 --mean 0 \
        --seed "$((10#$photo * 3 + band))"
    done
    vips bandjoin "grain0.v grain1.v grain2.v" grain.v
    vips add smooth.v grain.v sum.v
    vips cast sum.v "album/photo$photo.jpg[Q=90]" uchar
  done
  rm -f smooth.v grain*.v sum.v
fi

printf '3 3\n0.393 0.769 0.189\n0.349 0.686 0.168\n0.272 0.534 0.131\n' >sepia.mat
recolor="0.393,0.769,0.189,0.349,0.686,0.168,0.272,0.534,0.131"

# Runs a command once into an empty out/; prints "seconds max_kib".
once() {
  rm -rf out
  mkdir out
  if ! /usr/bin/time -f '%e %M' -o time.txt "$@" >/dev/null 2>errors.txt; then
    echo "batch_job.sh: FAILED: $*" >&2
    tail -5 errors.txt >&2
    exit 1
  fi
  if [ "$(files_in out)" != "$count" ]; then
    echo "batch_job.sh: FAILED: $* wrote $(files_in out) of $count pictures" >&2
    exit 1
  fi
  tail -1 time.txt
}

# Median seconds and largest max RSS of $runs runs.
declare -A seconds peak
record() {
  local key="$1" times=() most=0 line
  shift
  for _ in $(seq "$runs"); do
    line="$(once "$@")"
    times+=("${line% *}")
    [ "${line#* }" -gt "$most" ] && most="${line#* }"
  done
  seconds[$key]="$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"
  peak[$key]="$most"
}

# The largest sum of resident memory over a command's processes (its own
# session), in KiB.
session_peak() {
  rm -rf out
  mkdir out
  setsid "$@" >/dev/null 2>&1 &
  local leader=$! most=0 total
  while kill -0 "$leader" 2>/dev/null; do
    total="$(ps -o rss= -s "$leader" | awk '{s += $1} END {print s + 0}')"
    [ "$total" -gt "$most" ] && most="$total"
    sleep 0.05
  done
  wait "$leader" || { echo "batch_job.sh: FAILED: $*" >&2; exit 1; }
  echo "$most"
}

loop_sim() { for photo in album/*.jpg; do "$sim" "$photo" -o "out/${photo##*/}"; done; }
loop_vips() { for photo in album/*.jpg; do vips recomb "$photo" "out/${photo##*/}" sepia.mat; done; }
# mogrify keeps the path it was given under its output folder.
mogrify_gm() { cd album && gm mogrify -output-directory ../out -recolor "$recolor" ./*.jpg; }
export -f loop_sim loop_vips mogrify_gm
export sim recolor

echo "Measuring ($runs runs each, $(nproc) cores)..." >&2
record batch "$sim" album/*.jpg -o out/
record loop bash -c loop_sim
record vips bash -c loop_vips
record gm bash -c mogrify_gm
batch_total="$(session_peak "$sim" album/*.jpg -o out/)"

ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
mib() { printf '%.0f' "$(echo "$1 / 1024" | bc -l)"; }

echo
echo "| command | 20 × 12 MP JPEG → JPEG s | loop ÷ this | peak MiB, largest process |"
echo "|---|---:|---:|---:|"
row() {
  printf '| %s | %s | %s | %s |\n' "$1" "${seconds[$2]}" "$(ratio "${seconds[loop]}" "${seconds[$2]}")" \
    "$(mib "${peak[$2]}")"
}
row '`brelmo_sim album/*.jpg -o out/` (batch)' batch
row 'a loop of `brelmo_sim photo.jpg -o out/photo.jpg`' loop
row 'a loop of `vips recomb` (sepia matrix)' vips
row 'GraphicsMagick `mogrify -recolor` (sepia matrix)' gm
echo
echo "The batch's processes together peaked at $(mib "$batch_total") MiB."

check() { if [ "$(echo "$2" | bc -l)" = 1 ]; then echo "- met: $1"; else echo "- NOT met: $1"; fi; }
echo
check "batch ≥ 1.7 × as fast as the loop ($(ratio "${seconds[loop]}" "${seconds[batch]}"))" \
  "${seconds[loop]} >= 1.7 * ${seconds[batch]}"
check "batch faster than the vips loop and gm mogrify" \
  "${seconds[batch]} < ${seconds[vips]} && ${seconds[batch]} < ${seconds[gm]}"
