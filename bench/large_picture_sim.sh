#!/usr/bin/env bash
# brelmo_sim on a picture of 10000 x 10000 pixels (100 MP): the time of each
# phase (as --times reports them), the peak memory, and the toned samples checked at points spread over
# the whole picture. Run by hand (it takes a minute or two):
#
#   bench/large_picture_sim.sh build/release/sim/brelmo_sim build/large_picture
set -euo pipefail
sim="$(realpath "$1")"
work="$2"
here="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$work"
cd "$work"

if [ ! -f large.png ]; then
  echo "Making a 10000 x 10000 photo-like picture" >&2
  vips resize "$here/sim/files/read/default_picture/coffee.png" smooth.v 16.6667 --vscale 25 --kernel cubic
  vips crop smooth.v cropped.v 0 0 10000 10000
  vips gaussnoise grain.v 10000 10000 --sigma 3 --mean 0 --seed 7
  vips bandjoin "grain.v grain.v grain.v" grain3.v
  vips add cropped.v grain3.v sum.v
  vips cast sum.v large.v uchar
  vips copy large.v "large.png[compression=1,filter=sub]"
  rm -f smooth.v cropped.v grain.v grain3.v sum.v large.v
fi

# The whole process's seconds and peak memory, and brelmo_sim's own times
# of its phases.
/usr/bin/time -f '%e %M' -o time.txt "$sim" large.png -o large-toned.png --times 2>times.txt
read -r whole_s whole_kib <time.txt
read -r _ _ _ read_s _ _ run_s _ _ write_s _ < <(tail -1 times.txt)

# The pixels at every 997th column of every 991st row (vips subsample picks
# them, from the first), in and out: expected values from the tone's definition (awk's
# doubles, printf rounding half to even), compared with the output.
vips subsample large.png in.v 997 991
vips subsample large-toned.png out.v 997 991
columns="$(vipsheader -f width in.v)"
rows="$(vipsheader -f height in.v)"
points=$((columns * rows))
mismatches=0
for y in $(seq 0 $((rows - 1))); do
  for x in $(seq 0 $((columns - 1))); do
    in="$(vips getpoint in.v "$x" "$y")"
    out="$(vips getpoint out.v "$x" "$y")"
    expected="$(echo "$in" | awk '{m = int(($1 + $2 + $3) / 3); r = sprintf("%.0f", m * 1.26) + 0;
      g = sprintf("%.0f", m * 1.12) + 0; if (r > 255) r = 255; if (g > 255) g = 255;
      print r, g, m}')"
    if [ "$(echo "$out" | awk '{print $1, $2, $3}')" != "$expected" ]; then
      echo "($((x * 997)), $((y * 991))): in $in, out $out, expected $expected" >&2
      mismatches=$((mismatches + 1))
    fi
  done
done

echo "| phase | seconds |"
echo "|---|---:|"
echo "| reading the PNG | $read_s |"
echo "| the filter's run (planes lent, toned, progress, handed back) | $run_s |"
echo "| writing the PNG | $write_s |"
echo "| whole process | $whole_s |"
echo
echo "peak memory: $((whole_kib / 1024)) MiB ($(echo "scale=2; $whole_kib * 1024 / 100000000" | bc) bytes per pixel)"
echo "checked $points pixels spread over the picture: $mismatches differ"
[ "$mismatches" -eq 0 ]
