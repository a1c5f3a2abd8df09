#!/usr/bin/env bash
# Makes the picture fuzzer's seeds in the folder given: one small picture
# per format brelmo_sim reads, in the kinds its reader treats differently
# (grey, alpha, palette, 16-bit, progressive, interlaced).
set -euo pipefail
out="$1"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

vips black "$work/black.v" 24 16
vips gaussnoise "$work/noise.v" 24 16 --mean 128 --sigma 60
vips bandjoin "$work/noise.v $work/noise.v $work/black.v" "$work/rgb.v"
vips cast "$work/rgb.v" "$work/rgb8.v" uchar
vips bandjoin_const "$work/rgb8.v" "$work/rgba.v" 200
vips extract_band "$work/rgb8.v" "$work/grey.v" 0
vips linear "$work/rgb8.v" "$work/rgb16f.v" 256 0
vips cast "$work/rgb16f.v" "$work/rgb16c.v" ushort
vips copy "$work/rgb16c.v" "$work/rgb16.v" --interpretation rgb16

s="$out"
vips copy "$work/rgb8.v" "$s/rgb.jpg[Q=50,strip]"
vips copy "$work/grey.v" "$s/grey.jpg[Q=50,strip]"
vips copy "$work/rgb8.v" "$s/progressive.jpg[Q=50,interlace,strip]"
vips copy "$work/rgb8.v" "$s/rgb.png"
vips copy "$work/rgba.v" "$s/rgba.png"
vips copy "$work/rgb8.v" "$s/palette.png[palette,bitdepth=4]"
vips copy "$work/rgb16.v" "$s/sixteen.png"
vips copy "$work/rgb8.v" "$s/interlaced.png[interlace]"
vips copy "$work/rgb8.v" "$s/rgb.gif"
vips copy "$work/rgb8.v" "$s/rgb.webp[Q=50]"
vips copy "$work/rgba.v" "$s/rgba.webp[lossless]"
vips copy "$work/rgb8.v" "$s/deflate.tif[compression=deflate]"
vips copy "$work/rgb16.v" "$s/sixteen.tif"
vips copy "$work/grey.v" "$s/grey.tif[compression=lzw]"
# Where this libvips has the savers:
vips copy "$work/rgb8.v" "$s/rgb.jxl" 2>/dev/null || rm -f "$s/rgb.jxl"
vips copy "$work/rgb8.v" "$s/rgb.heic[Q=30]" 2>/dev/null || rm -f "$s/rgb.heic"
vips copy "$work/rgb8.v" "$s/rgb.avif[Q=30]" 2>/dev/null || rm -f "$s/rgb.avif"
