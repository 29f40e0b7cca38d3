#!/bin/sh
# Regenerates the files that the metadata end-to-end test reads: one second of
# ADTS audio tagged by a real tagger (mid3v2 of python3-mutagen), once as
# ID3v2.3 and once as ID3v2.4, and the two cover pictures they carry.
#
#   tagged_v23.aac   ID3v2.3: UTF-16 texts, TYER year, UTF-16 iTunSMPB comment,
#                    PNG cover under "image/png"
#   tagged_v24.aac   ID3v2.4: UTF-8 texts, TDRC date only, UTF-8 iTunSMPB
#                    comment, JPEG cover under "image/jpg"
#   tagged_cover.png, tagged_cover.jpg   the cover bytes as embedded
#
# Needs ffmpeg and mid3v2 (Debian: ffmpeg python3-mutagen). The tests use the
# committed files, so this runs only when they are to be made anew; the test's
# expectations follow the values written below.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

command -v ffmpeg >/dev/null || { echo "make_tagged.sh: ffmpeg not found" >&2; exit 1; }
mid3v2=$(command -v mid3v2) || { echo "make_tagged.sh: mid3v2 not found" >&2; exit 1; }
# mid3v2 always writes ID3v2.4; the ID3v2.3 file is saved again by mutagen
# itself, with the interpreter mid3v2 runs under.
python=$(sed -n '1s/^#! *//p' "$mid3v2")

quiet="-hide_banner -loglevel error -nostdin -y"
# One second of a 440 Hz tone, mono, 44100 Hz: 45 frames of 1024 samples, of
# which the encoder's first 1024 are priming. 45 * 1024 - 1024 - 44100 = 956
# samples of padding.
ffmpeg $quiet -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" \
  -ac 1 -c:a aac -b:a 24k -f adts "$work/audio.aac"
ffmpeg $quiet -f lavfi -i "testsrc=s=16x16,format=rgb24" -frames:v 1 "$here/tagged_cover.png"
ffmpeg $quiet -f lavfi -i "testsrc=s=16x16" -frames:v 1 -q:v 5 "$here/tagged_cover.jpg"

# iTunes' form: priming, delay 0x400, padding 0x3BC, the 44100 (0xAC44) samples
# of the original, then eight unused fields.
smpb=" 00000000 00000400 000003BC 000000000000AC44 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"

tag() {  # tag FILE COVER MIME
  "$mid3v2" \
    --song="Café" \
    --artist="Zoë & the Ωmegas" \
    --album="Ünïcode — Live" \
    --year=2024 \
    --track=3/12 \
    --TPOS=1/2 \
    --genre=Jazz \
    --TCOM="Björk Guðmundsdóttir" \
    --TCOP="℗ 2024 Café Records 🎵" \
    --TPE2="Various Ärtists" \
    --comment="iTunSMPB:$smpb:eng" \
    --picture="$2:Front:3:$3" \
    "$1"
}

cp "$work/audio.aac" "$work/v24.aac"
tag "$work/v24.aac" "$here/tagged_cover.jpg" image/jpg
cp "$work/v24.aac" "$here/tagged_v24.aac"

cp "$work/audio.aac" "$work/v23.aac"
tag "$work/v23.aac" "$here/tagged_cover.png" image/png
"$python" -c 'import sys
from mutagen.id3 import ID3
tag = ID3(sys.argv[1])
tag.update_to_v23()  # TDRC becomes TYER, as ID3v2.3 knows no TDRC
tag.save(v2_version=3)' \
  "$work/v23.aac"
cp "$work/v23.aac" "$here/tagged_v23.aac"

ls -l "$here"/tagged_*
