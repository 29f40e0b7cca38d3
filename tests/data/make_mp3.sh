#!/bin/sh
# Regenerates tone.mp3, the MP3 that aacprobe must name instead of playing:
# 0.2 s of a 440 Hz tone, mono, 22050 Hz, 32 kbit/s MPEG-2 Layer III frames,
# with neither an ID3 tag nor a Xing header, so that the file begins with a
# frame header whose first 12 bits are all ones, as an ADTS syncword's are.
# Needs ffmpeg with libmp3lame; the tests use the committed file.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
ffmpeg -hide_banner -loglevel error -nostdin -y \
  -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=0.2" \
  -ac 1 -c:a libmp3lame -b:a 32k -write_xing 0 -id3v2_version 0 "$here/tone.mp3"
ls -l "$here/tone.mp3"
