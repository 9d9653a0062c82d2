#!/usr/bin/env bash
# Launch → page shown for the program and for a bare WebKitGTK window on the same web/index.html,
# on a private Xvfb with a JACK dummy server (see measure_startup.py for what a figure includes).
# usage: bench/startup/measure-startup.sh [build folder] [runs]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
runs="${2:-5}"
for program in "$build/app/halvorin" "$build/bench/startup/halvorin-bare-webview"; do
  [ -x "$program" ] || { echo "missing $program: build the targets halvorin and halvorin-bare-webview" >&2; exit 1; }
done
exec "$here/scripts/with-test-services" /usr/bin/python3 "$here/bench/startup/measure_startup.py" \
  --app "$build/app/halvorin" --bare "$build/bench/startup/halvorin-bare-webview" --web "$here/web" --runs "$runs"
