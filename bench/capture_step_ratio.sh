#!/usr/bin/env bash
# One training step of the profile shape: gritlantern-capture's trainer against train_torch.py's, one
# thread each, on the same batch shape (four segments of 32768 samples), measured in one run; and
# the trainer's two-thread speed-up. Goals: >= 5x and >= 1.7x.
#   bench/capture_step_ratio.sh build/test/bench/capture_bench
set -euo pipefail
bench=${1:-build/test/bench/capture_bench}
here=$(dirname "$0")
# On a machine with many cores the scheduler moves the two threads between cores (and onto busy
# ones) from step to step; two cores of their own measure the trainer rather than the scheduler.
pin=()
if command -v taskset > /dev/null && [ "$(nproc)" -ge 2 ]; then
    pin=(taskset -c 0,1)
fi
out=$("${pin[@]}" "$bench" 20)
echo "$out"
ours=$(awk '/^capture_step_seconds/ {print $2}' <<<"$out")
ours_cpu=$(awk '/^capture_step_cpu_seconds/ {print $2}' <<<"$out")
py=$(/usr/bin/python3 "$here/trainpy_step.py" 10)
py_spectral=$(/usr/bin/python3 "$here/trainpy_step.py" 10 --spectral)
theirs=$(awk '/^trainpy_step_seconds/ {print $2}' <<<"$py")
theirs_cpu=$(awk '/^trainpy_step_cpu_seconds/ {print $2}' <<<"$py")
theirs_spectral_cpu=$(awk '/^trainpy_step_cpu_seconds/ {print $2}' <<<"$py_spectral")
echo "train_torch.py step: $theirs s (CPU $theirs_cpu s; with its spectral term CPU $theirs_spectral_cpu s); ours: $ours s (CPU $ours_cpu s)"
awk -v a="$theirs" -v b="$ours" -v ac="$theirs_cpu" -v bc="$ours_cpu" -v sc="$theirs_spectral_cpu" 'BEGIN {
    printf "one-thread speed-up over train_torch.py: %.2fx wall, %.2fx CPU (%.2fx CPU against its step with the spectral term); goal >= 5\n",
        a / b, ac / bc, sc / bc }'
