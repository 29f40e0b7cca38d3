#!/usr/bin/env bash
# Makes samples/sample.aac: three seconds of a two-tone stereo signal as an
# ADTS stream (ffmpeg's AAC encoder), with an ID3v2.3 tag in front holding
# title, artist, album, album artist, composer, genre, year, track number, a
# small PNG cover and an "iTunSMPB" gapless comment (written with mid3v2).
#
# Needs: ffmpeg (with ffprobe) and python3-mutagen (for mid3v2).
#   sudo apt-get install -y ffmpeg python3-mutagen
set -euo pipefail
cd "$(dirname "$0")"

# mid3v2 runs on the system's python3; use the same one for the checks.
py=/usr/bin/python3
[ -x "$py" ] || py=python3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rate=44100
seconds=3
ff=(ffmpeg -hide_banner -loglevel error -y)

# The cover: one 32x32 frame of ffmpeg's test pattern.
"${ff[@]}" -f lavfi -i "testsrc=size=32x32:rate=1" -frames:v 1 -fflags +bitexact \
  -flags +bitexact "$work/cover.png"

# The audio: 440 Hz left, 660 Hz right, AAC LC in ADTS frames, no tag.
"${ff[@]}" -f lavfi -i "aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=$rate:d=$seconds" \
  -c:a aac -b:a 96k -fflags +bitexact -flags:a +bitexact -f adts "$work/sample.aac"

# Gapless information: ffmpeg's encoder primes with 1024 samples; the
# padding is what the last frame holds beyond the signal.
frames=$(ffprobe -v error -count_packets -select_streams a:0 \
  -show_entries stream=nb_read_packets -of csv=p=0 "$work/sample.aac")
samples=$((rate * seconds))
delay=1024
padding=$((frames * 1024 - delay - samples))
smpb=$(printf ' 00000000 %08X %08X %016X 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000' \
  "$delay" "$padding" "$samples")

mid3v2 \
  --song "Sample Tone" \
  --artist "Dvořák Ensemble" \
  --album "Café Sessions" \
  --TPE2 "aacparser developers" \
  --TCOM "A. Composer" \
  --genre "Electronic" \
  --year 2024 \
  --track 1/1 \
  --picture "$work/cover.png:Cover:3:image/png" \
  --comment "iTunSMPB:$smpb:eng" \
  "$work/sample.aac"

# mid3v2 writes ID3v2.4; the sample carries ID3v2.3: UTF-16 texts, TYER for
# the year, and the gapless comment in ISO-8859-1 as iTunes writes it.
"$py" - "$work/sample.aac" <<'PY'
import sys
from mutagen.id3 import ID3, Encoding
tag = ID3(sys.argv[1])
tag.update_to_v23()
for comment in tag.getall("COMM"):
    if comment.desc == "iTunSMPB":
        comment.encoding = Encoding.LATIN1
tag.save(sys.argv[1], v2_version=3, v1=0)
PY

cp "$work/sample.aac" sample.aac
cp "$work/cover.png" cover.png

# Show what a tag reader sees.
"$py" - sample.aac <<'PY'
import sys
from mutagen.id3 import ID3
tag = ID3(sys.argv[1], translate=False)
assert tag.version == (2, 3, 0), tag.version
print("ID3v%d.%d, %d bytes" % (tag.version[0], tag.version[1], tag.size))
for frame in tag.values():
    print("  %-6s encoding %s  %s" % (frame.FrameID, int(getattr(frame, "encoding", 0)),
                                      frame.pprint().splitlines()[0][:90]))
PY
echo "frames: $frames, delay: $delay, padding: $padding, $(stat -c %s sample.aac) bytes"
