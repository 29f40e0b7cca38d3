#!/usr/bin/env bash
# Makes tests/data/adif_short.aac: two seconds of a stereo tone at 44100 Hz as
# an ADIF stream. ffmpeg's AAC encoder writes ADTS frames without CRC; their
# 7-byte headers are stripped and one adif_header (variable rate, one program
# configuration with a single front channel pair, a short comment) is put in
# front of the raw data blocks. faad must decode the result to the same samples
# as the ADTS stream before it is kept.
#
# Needs: ffmpeg and faad.
#   sudo apt-get install -y ffmpeg faad
set -euo pipefail
cd "$(dirname "$0")"

py=/usr/bin/python3
[ -x "$py" ] || py=python3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rate=44100
seconds=2

ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=$rate:d=$seconds" \
  -c:a aac -b:a 64k -fflags +bitexact -flags:a +bitexact -f adts "$work/tone.adts"

"$py" - "$work/tone.adts" "$work/adif_short.aac" "$rate" <<'PY'
import sys

src, dst, rate = sys.argv[1], sys.argv[2], int(sys.argv[3])
SAMPLING_INDEX = {96000: 0, 88200: 1, 64000: 2, 48000: 3, 44100: 4, 32000: 5,
                  24000: 6, 22050: 7, 16000: 8, 12000: 9, 11025: 10, 8000: 11}

data = open(src, "rb").read()
raw = bytearray()
frames = 0
pos = 0
while pos < len(data):
    h = data[pos:pos + 7]
    assert h[0] == 0xFF and h[1] & 0xF6 == 0xF0, "not an ADTS frame at %d" % pos
    assert h[1] & 1, "frame with CRC at %d" % pos
    assert h[6] & 3 == 0, "more than one raw data block at %d" % pos
    assert (h[2] >> 6) == 1, "not AAC LC"
    assert ((h[2] >> 2) & 15) == SAMPLING_INDEX[rate]
    assert ((h[2] & 1) << 2 | h[3] >> 6) == 2, "not stereo"
    length = (h[3] & 3) << 11 | h[4] << 3 | h[5] >> 5
    raw += data[pos + 7:pos + length]
    pos += length
    frames += 1

# Average bit rate of the raw data over its play time.
bitrate = round(len(raw) * 8 * rate / (frames * 1024))


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.used = 0

    def put(self, value, width):
        for i in range(width - 1, -1, -1):
            if self.used % 8 == 0:
                self.out.append(0)
            if (value >> i) & 1:
                self.out[-1] |= 0x80 >> (self.used % 8)
            self.used += 1

    def align(self):
        while self.used % 8:
            self.put(0, 1)


comment = b"aacparser ADIF test stream"
w = Bits()
for c in b"ADIF":
    w.put(c, 8)
w.put(0, 1)           # copyright_id_present
w.put(0, 1)           # original_copy
w.put(0, 1)           # home
w.put(1, 1)           # bitstream_type: variable rate
w.put(bitrate, 23)
w.put(0, 4)           # num_program_config_elements: one configuration
# program_config_element
w.put(0, 4)           # element_instance_tag
w.put(1, 2)           # object_type: AAC LC
w.put(SAMPLING_INDEX[rate], 4)
w.put(1, 4)           # num_front_channel_elements
w.put(0, 4)           # num_side_channel_elements
w.put(0, 4)           # num_back_channel_elements
w.put(0, 2)           # num_lfe_channel_elements
w.put(0, 3)           # num_assoc_data_elements
w.put(0, 4)           # num_valid_cc_elements
w.put(0, 1)           # mono_mixdown_present
w.put(0, 1)           # stereo_mixdown_present
w.put(0, 1)           # matrix_mixdown_idx_present
w.put(1, 1)           # front_element_is_cpe
w.put(0, 4)           # front_element_tag_select
w.align()
w.put(len(comment), 8)
for c in comment:
    w.put(c, 8)
w.align()

open(dst, "wb").write(bytes(w.out) + bytes(raw))
print("%d frames, header %d bytes, raw %d bytes, bitrate %d" %
      (frames, len(w.out), len(raw), bitrate))
PY

# The decoder must take the stream for ADIF and decode it to exactly the
# samples it decodes from the original ADTS frames.
faad -i "$work/adif_short.aac" 2>&1 | grep -F "file info" -A1 | tee "$work/info.txt"
grep -q "^ADIF" "$work/info.txt"
faad -q -o "$work/adif.wav" "$work/adif_short.aac" >/dev/null 2>&1
faad -q -o "$work/adts.wav" "$work/tone.adts" >/dev/null 2>&1
cmp "$work/adif.wav" "$work/adts.wav"
decoded=$(ffprobe -v error -show_entries stream=duration,channels,sample_rate -of csv=p=0 \
  "$work/adif.wav")
echo "decoded, identical to the ADTS decode: $decoded"

cp "$work/adif_short.aac" adif_short.aac
echo "$(stat -c %s adif_short.aac) bytes"
