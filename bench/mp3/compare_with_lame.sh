#!/usr/bin/env bash
# Runs bench_mp3 once and prints encodeWavToMp3's time beside the lame command's on the same
# 120 s stereo WAV, with their ratio (goal: at most 1.1).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
json="$(mktemp)"
trap 'rm -f "$json"' EXIT
"$build/bench/mp3/bench_mp3" --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json >/dev/null
/usr/bin/python3 - "$json" <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
engine, lame = runs["EncodeWavToMp3"], runs["LameCommand"]
print(f"encodeWavToMp3 {engine:9.1f} ms   lame -q 2 -b 192 --cbr {lame:9.1f} ms   ratio {engine / lame:.3f}")
PY
