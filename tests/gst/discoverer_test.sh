#!/usr/bin/env bash
# gst-discoverer-1.0 on FILE with the opt-in rank: the exact duration, seekable,
# and the tags that stock GStreamer does not show for a .aac file.
set -euo pipefail
file=$1
GST_REGISTRY=$(mktemp -d)/registry.bin
export GST_REGISTRY
trap 'rm -rf "$(dirname "$GST_REGISTRY")"' EXIT
out=$(GST_PLUGIN_FEATURE_RANK=aacparserdemux:MAX gst-discoverer-1.0 -v "$file")
echo "$out"
for want in "Duration: 0:00:03.000000000" "Seekable: yes" "title: Sample Tone" \
  "artist: Dvořák Ensemble" "album: Café Sessions" "image: buffer of 310 bytes, type: image/png" \
  "track number: 1"; do
  grep -qF "$want" <<<"$out" || { echo "missing: $want" >&2; exit 1; }
done
