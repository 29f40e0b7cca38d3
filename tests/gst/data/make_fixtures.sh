#!/usr/bin/env bash
# Makes the element tests' fixtures: short ADTS files from ffmpeg's AAC
# encoder, tagged by mid3v2 (python3-mutagen), and one tagged MP3.
#
#   gapless_44k_stereo.aac  44100 Hz, 2 ch, 1.25 s, iTunSMPB, title
#   gapless_48k_mono.aac    48000 Hz, 1 ch, 1.7 s, iTunSMPB
#   gapless_22k_6ch.aac     22050 Hz, 6 ch, 0.9 s, iTunSMPB
#   seek_44k_stereo.aac     44100 Hz, 2 ch, 4.5 s, iTunSMPB (for the seeks)
#   plain_44k_stereo.aac    44100 Hz, 2 ch, 1.5 s, a title but no iTunSMPB
#   tagged.mp3              0.5 s of MP3 with an ID3v2 tag
#
# Perceptual noise substitution is off (-aac_pns 0): its decoder noise
# generator carries state across frames, so a decode that starts after a
# seek could not match a continuous one bit for bit.
#
# The tests use the committed files; this runs only to make them anew.
# Needs: ffmpeg (with ffprobe) and mid3v2.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)

# make NAME RATE CHANNELS SECONDS GAPLESS
make() {
  local name=$1 rate=$2 channels=$3 seconds=$4 gapless=$5
  "${ff[@]}" -f lavfi -i "sine=frequency=440:sample_rate=$rate:duration=$seconds" \
    -f lavfi -i "sine=frequency=660:sample_rate=$rate:duration=$seconds" \
    -filter_complex "[0][1]amerge=inputs=2,pan=${channels}c|$(pan "$channels")" \
    -c:a aac -aac_pns 0 -b:a 64k -fflags +bitexact -flags:a +bitexact -f adts "$work/$name"
  local frames samples delay=1024 padding
  frames=$(ffprobe -v error -count_packets -select_streams a:0 \
    -show_entries stream=nb_read_packets -of csv=p=0 "$work/$name")
  samples=$(python3 -c "print(round($rate * $seconds))")
  padding=$((frames * 1024 - delay - samples))
  local args=(--song "Fixture $name")
  if [ "$gapless" = yes ]; then
    local smpb
    smpb=$(printf ' 00000000 %08X %08X %016X 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000' \
      "$delay" "$padding" "$samples")
    args+=(--comment "iTunSMPB:$smpb:eng")
  fi
  mid3v2 "${args[@]}" "$work/$name"
  cp "$work/$name" "$name"
  echo "$name: $frames frames, $samples samples, delay $delay, padding $padding"
}

# pan CHANNELS: every output channel takes one of the two tones in turn.
pan() {
  local out=() i
  for ((i = 0; i < $1; i++)); do out+=("c$i=c$((i % 2))"); done
  local IFS='|'
  echo "${out[*]}"
}

make gapless_44k_stereo.aac 44100 2 1.25 yes
make gapless_48k_mono.aac 48000 1 1.7 yes
make gapless_22k_6ch.aac 22050 6 0.9 yes
make seek_44k_stereo.aac 44100 2 4.5 yes
make plain_44k_stereo.aac 44100 2 1.5 no

"${ff[@]}" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=0.5" -c:a libmp3lame \
  -b:a 64k "$work/tagged.mp3"
mid3v2 --song "Not AAC" --artist "MP3 Fixture" "$work/tagged.mp3"
cp "$work/tagged.mp3" tagged.mp3
ls -l
