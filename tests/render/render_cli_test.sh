#!/usr/bin/env bash
# The render tool from the outside, as a user runs it on real and broken files.
#   render_cli_test.sh PATH/TO/gritlantern-render
set -uo pipefail
render=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

check() { # name, command status (0 = condition holds)
    if [ "$2" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1"; fi
}
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
# A 16-bit PCM WAV of silence: channels, rate, frames.
make_wav() {
    local channels=$1 rate=$2 frames=$3 out=$4
    local bytes=$((channels * 2 * frames))
    { printf 'RIFF'; le32 $((36 + bytes)); printf 'WAVEfmt '; le32 16; le16 1; le16 "$channels"; le32 "$rate"
      le32 $((rate * channels * 2)); le16 $((channels * 2)); le16 16; printf 'data'; le32 "$bytes"
      head -c "$bytes" /dev/zero; } > "$out"
}
# Offset of a chunk's body in a RIFF file (JUCE writes a JUNK chunk first), and its size.
chunk() { # file, id -> "offset size"
    local file=$1 offset=12 total id size
    total=$(stat -c %s "$file")
    while [ "$offset" -lt "$total" ]; do
        id=$(dd if="$file" bs=1 skip="$offset" count=4 2> /dev/null)
        size=$(od -An -tu4 -j$((offset + 4)) -N4 "$file" | tr -d ' ')
        if [ "$id" = "$2" ]; then echo "$((offset + 8)) $size"; return; fi
        offset=$((offset + 8 + size + (size & 1)))
    done
}
data_bytes() { chunk "$1" data | cut -d' ' -f2; }

# Out-of-range values are named, with the value used.
"$render" --demo "$work/a.wav" --quiet --param input=100 2> "$work/err" > /dev/null
grep -q "input: 100 dB is out of range, using 24 dB" "$work/err"; check "out-of-range input named" $?
"$render" --demo "$work/a.wav" --quiet --param tight=2 2> "$work/err" > /dev/null
grep -q "tight: 2 kHz is out of range, using 0.6 kHz" "$work/err"; check "out-of-range tight named" $?

# A clipped 24-bit file says so with its peak; --float writes float samples and does not clip.
"$render" --demo "$work/a.wav" --quiet --param input=24 --param output=12 2> "$work/err" > /dev/null
grep -q "peaks at [0-9.]* dBFS and was clipped" "$work/err"; check "clipping warned" $?
"$render" --demo "$work/f.wav" --quiet --float --param input=24 --param output=12 2> "$work/err" > /dev/null
! grep -q "clipped" "$work/err"; check "no clipping warning with --float" $?
fmt=$(chunk "$work/f.wav" "fmt " | cut -d' ' -f1)
format=$(od -An -tu2 -j"$fmt" -N2 "$work/f.wav" | tr -d ' ')
bits=$(od -An -tu2 -j$((fmt + 14)) -N2 "$work/f.wav" | tr -d ' ')
[ "$format" = 3 ] && [ "$bits" = 32 ]; check "--float writes 32-bit float WAV" $?

# More than two channels is refused with a clear message.
make_wav 3 48000 4800 "$work/three.wav"
"$render" "$work/three.wav" "$work/out.wav" --quiet 2> "$work/err" > /dev/null
status=$?
[ "$status" -ne 0 ] && grep -q "has 3 channels" "$work/err"; check "three channels refused" $?

# A truncated file is rendered as far as it goes, with a warning.
make_wav 1 48000 48000 "$work/whole.wav"
head -c $((44 + 2 * 30000)) "$work/whole.wav" > "$work/cut.wav"
"$render" "$work/cut.wav" "$work/out.wav" --quiet 2> "$work/err" > /dev/null
grep -q "is truncated: its header promises 48000 frames, the file holds 30000" "$work/err"; check "truncation warned" $?

# Resampling keeps the duration: 2 s at 48 kHz is 88200 frames at 44.1 kHz.
make_wav 1 48000 96000 "$work/two.wav"
"$render" "$work/two.wav" "$work/out.wav" --quiet --rate 44100 > /dev/null 2>&1
[ "$(data_bytes "$work/out.wav")" = $((88200 * 3)) ]; check "resampled length" $?

# A capture on a pedal: an identity model plays the input through; a broken file stops the run
# with the reason; a malformed --capture is refused.
printf '%s' '{"version":"0.5.4","architecture":"Linear","config":{"receptive_field":1,"bias":false},"weights":[1.0],"sample_rate":44100,"metadata":{"name":"Straight Wire"}}' > "$work/wire.nam"
"$render" --demo "$work/c.wav" --param pedalAMix=1 --capture "A=$work/wire.nam" 2> "$work/err" > "$work/out"
status=$?
[ "$status" -eq 0 ] && grep -q 'pedal A: capture "Straight Wire"' "$work/err"; check "capture used" $?
printf '{"version":"0.5.4","architecture":"Transformer","config":{},"weights":[]}' > "$work/bad.nam"
"$render" --demo "$work/c.wav" --quiet --capture "B=$work/bad.nam" 2> "$work/err" > /dev/null
status=$?
[ "$status" -ne 0 ] && grep -q "Not a capture: unsupported architecture 'Transformer'" "$work/err"; check "bad capture refused" $?
"$render" --demo "$work/c.wav" --quiet --capture "C=$work/wire.nam" 2> "$work/err" > /dev/null
status=$?
[ "$status" -ne 0 ] && grep -q "needs A=<file.nam> or B=<file.nam>" "$work/err"; check "bad --capture refused" $?

# A capture on a bypassed pedal B (its default) is not heard: the tool says how to hear it, and
# stays quiet once B is switched on.
"$render" --demo "$work/c.wav" --quiet --capture "B=$work/wire.nam" 2> "$work/err" > /dev/null
grep -q "pedal B is bypassed, so its capture is not heard; add --param pedalBBypass=0" "$work/err"; check "bypassed capture warned" $?
"$render" --demo "$work/c.wav" --quiet --capture "B=$work/wire.nam" --param pedalBBypass=0 2> "$work/err" > /dev/null
! grep -q "bypassed" "$work/err"; check "no warning for a pedal switched on" $?

# A rate the pedals do not run at: the input passes through and the tool says every setting is
# ignored. At 8 kHz, the lowest rate they run at, nothing is said.
"$render" --demo "$work/r.wav" --quiet --rate 7999 --param pedalAMix=1 2> "$work/err" > /dev/null
grep -q "7999 Hz is outside the rates the pedals run at (8000 to 768000 Hz)" "$work/err"; check "unsupported rate warned" $?
"$render" --demo "$work/r.wav" --quiet --rate 8000 2> "$work/err" > /dev/null
! grep -q "outside the rates" "$work/err"; check "8 kHz runs without a warning" $?

# The demo riff stays a riff at low rates: finite, at most -6 dBFS, not silent at the end.
peak_of() { # float WAV, first and last sample index -> peak
    local off
    off=$(chunk "$1" data | cut -d' ' -f1)
    od -An -v -tf4 -j$((off + 4 * $2)) -N$((4 * ($3 - $2))) "$1" | tr -s ' ' '\n' |
        awk 'NF { v = $1 + 0; if (v < 0) v = -v; if ($1 ~ /nan|inf/) v = 1e9; if (v > m) m = v } END { printf "%.6f", m + 0 }'
}
for rate in 3000 4000 5000; do
    "$render" --demo "$work/low.wav" --quiet --float --rate $rate --param gateActive=0 > /dev/null 2>&1
    whole=$(peak_of "$work/low.wav" 0 $((6 * rate)))
    tail_peak=$(peak_of "$work/low.wav" $((6 * rate + rate / 2)) $((7 * rate)))
    awk -v w="$whole" -v t="$tail_peak" 'BEGIN { exit !(w > 0.2 && w <= 0.5 && t > 1e-4) }'
    check "demo riff at $rate Hz (peak $whole, last note $tail_peak)" $?
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
