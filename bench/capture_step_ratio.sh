#!/usr/bin/env bash
# One training step of the profile shape: gritlantern-capture's trainer against train.py's, one
# thread each, on the same batch shape (four segments of 32768 samples), measured in one run; and
# the trainer's two-thread speed-up. Goals: >= 5x and >= 1.7x.
#   bench/capture_step_ratio.sh build/test/bench/capture_bench
set -euo pipefail
bench=${1:-build/test/bench/capture_bench}
here=$(dirname "$0")
ours=$("$bench" 20 | tee /dev/stderr | awk '/capture_step_seconds/ {print $2}')
theirs=$(/usr/bin/python3 "$here/trainpy_step.py" 10 | awk '/trainpy_step_seconds/ {print $2}')
theirs_spectral=$(/usr/bin/python3 "$here/trainpy_step.py" 10 --spectral | awk '/trainpy_step_seconds/ {print $2}')
echo "train.py step: $theirs s (with its spectral term: $theirs_spectral s); ours: $ours s"
awk -v a="$theirs" -v b="$ours" -v c="$theirs_spectral" \
    'BEGIN { printf "one-thread speed-up over train.py: %.2fx (%.2fx against its step with the spectral term; goal >= 5)\n", a / b, c / b }'
