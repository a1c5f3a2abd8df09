#!/usr/bin/env bash
# Makes the metadata fuzzer's seeds in the folder given: a 16 x 8 picture
# in each format brelmo_sim reads and writes, carrying what a photo carries
# besides its pixels: EXIF (resolution, orientation, a thumbnail, GPS, a
# user comment), XMP (rating, keywords, orientation), IPTC and an ICC
# profile, as each format holds them; and a few with fewer blocks, or with
# the XMP compressed.
set -euo pipefail
out="$1"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

vips gaussnoise "$work/noise.v" 16 8 --mean 128 --sigma 60
vips bandjoin "$work/noise.v $work/noise.v $work/noise.v" "$work/rgb.v"
vips cast "$work/rgb.v" "$work/rgb8.v" uchar
vips copy "$work/rgb8.v" "$work/thumbnail.jpg[Q=20,strip]"
# A small profile where Ghostscript's are installed, else libvips' sRGB.
profile=/usr/share/color/icc/ghostscript/ps_rgb.icc
if [[ ! -f "$profile" ]]; then
  vips icc_transform "$work/rgb8.v" "$work/profiled.v" srgb --embedded
  vips copy "$work/profiled.v" "$work/profiled.png"
  exiftool -q -b -ICC_Profile "$work/profiled.png" >"$work/profile.icc"
  profile="$work/profile.icc"
fi

exif=(-XResolution=300 -YResolution=300 -ResolutionUnit=inches -Orientation#=6
  -GPSLatitude=48.85 -GPSLatitudeRef=N -GPSLongitude=2.35 -GPSLongitudeRef=E
  -UserComment=seed "-ThumbnailImage<=$work/thumbnail.jpg")
xmp=(-XMP-xmp:Rating=4 -XMP-dc:Subject=one -XMP-dc:Subject=two -XMP-tiff:Orientation#=6)
iptc=(-IPTC:Keywords=k1 -IPTC:Caption-Abstract=caption)
tag() { exiftool -q -q -m -overwrite_original "$@"; }

s="$out"
for suffix in jpg png tif webp gif; do
  vips copy "$work/rgb8.v" "$s/all.$suffix[strip]"
done
# Where this libvips has the savers:
for suffix in heic avif jxl; do
  vips copy "$work/rgb8.v" "$s/all.$suffix[Q=30,strip]" 2>/dev/null || rm -f "$s/all.$suffix"
done
cp "$s/all.jpg" "$s/xmp-iptc.jpg"
cp "$s/all.png" "$s/xmp-compressed.png"
cp "$s/all.webp" "$s/exif.webp"
cp "$s/all.tif" "$s/exif.tif"
for file in "$s"/all.*; do
  tag "${exif[@]}" "${xmp[@]}" "${iptc[@]}" "-ICC_Profile<=$profile" "$file"
done
tag "${xmp[@]}" "${iptc[@]}" "$s/xmp-iptc.jpg"
tag -z "${xmp[@]}" -XResolution=72 -YResolution=72 -ResolutionUnit=cm "$s/xmp-compressed.png"
tag "${exif[@]}" "$s/exif.webp" "$s/exif.tif"
