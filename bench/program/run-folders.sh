#!/bin/sh
# Adding a folder of 1,000 one-second clips (ten subfolders of 100) through
# the real Brantixenc: fresh (an empty probe cache), then cached. FOLDERS
# sets the number of subfolders of 100 (10 by default).
#
#   [FOLDERS=n] bench/program/run-folders.sh BUILD_DIR
set -e
build=${1:?build folder}
work=$(mktemp -d /tmp/quelvo-bench-folders-XXXXXX)
trap 'rm -rf "$work"' EXIT
ffmpeg -loglevel error -f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v mpeg4 "$work/one.avi"
for d in $(seq 1 "${FOLDERS:-10}"); do
    mkdir -p "$work/clips/day$d"
    for i in $(seq 1 100); do cp "$work/one.avi" "$work/clips/day$d/clip$i.avi"; done
done
# The cache keeps only files that changed well before their probe.
sleep 3
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" QUELVO_ENCODER="$build/bin/Brantixenc" QT_QPA_PLATFORM=offscreen
echo "fresh:";  "$build/bench/quelvo_bench_list" --add "$work/clips"
echo "cached:"; "$build/bench/quelvo_bench_list" --add "$work/clips"
