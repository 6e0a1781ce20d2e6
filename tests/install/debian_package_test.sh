#!/usr/bin/env bash
# Builds the Debian package from the build folder with tools/make-deb and
# checks its name, its contents, its dependencies and what lintian says;
# then starts the program unpacked from it, the driver plugin closing it.
#   debian_package_test.sh SOURCE_FOLDER BUILD_FOLDER PLUGIN_FOLDER
set -euo pipefail
src=$1 build=$2 plugins=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failures=0
# The runs start in a clean environment, but a sanitizer build keeps its options.
sanitizer_env=()
for v in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  [ -z "${!v:-}" ] || sanitizer_env+=("$v=${!v}")
done
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

version=$(sed -n 's/^Version=[[:space:]]*//p' "$src/resources/version.ini" | tr -d '\r[:space:]')
deb=$("$src/tools/make-deb" "$build" "$tmp")
[ "$deb" = "$tmp/quelvo_${version}_amd64.deb" ] || fail "made $deb"

contents=$(dpkg-deb -c "$deb" | awk '{print $1 " " $NF}')
for entry in "-rwxr-xr-x ./usr/lib/quelvo/Quelvo" "-rwxr-xr-x ./usr/lib/quelvo/Brantixenc" \
             "-rw-r--r-- ./usr/lib/quelvo/version.ini" "-rw-r--r-- ./usr/lib/quelvo/tips.txt" \
             "-rw-r--r-- ./usr/lib/quelvo/help.chm" "-rwxr-xr-x ./usr/bin/quelvo" \
             "-rw-r--r-- ./usr/share/applications/org.example.quelvo.desktop" \
             "-rw-r--r-- ./usr/share/metainfo/org.example.quelvo.metainfo.xml" \
             "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/quelvo.svg" \
             "-rw-r--r-- ./usr/share/icons/hicolor/256x256/apps/quelvo.png" \
             "-rw-r--r-- ./usr/share/man/man1/quelvo.1.gz" \
             "-rw-r--r-- ./usr/share/doc/quelvo/copyright" \
             "-rw-r--r-- ./usr/share/doc/quelvo/changelog.gz"; do
  grep -qxF -- "$entry" <<<"$contents" || fail "the package lacks $entry"
done
# Nothing a run leaves behind, nothing outside /usr.
if grep -E "option\.ini|\.INI$" <<<"$contents"; then fail "settings files in the package"; fi
if grep -vE " \./(usr(/.*)?)?$" <<<"$contents"; then fail "files outside /usr"; fi
dpkg-deb -c "$deb" | awk '$2 != "root/root" {print; bad=1} END {exit bad}' || fail "files not owned by root"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")
for p in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 ffmpeg; do
  grep -qxF "$p" <<<"$names" || fail "Depends lacks $p"
done
grep -qxE "libavformat[0-9]+" <<<"$names" || fail "Depends lacks libavformat, which the encoder opens"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version is not $version"

lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1) || true
echo "$lintian_out"
if grep -q "^E: " <<<"$lintian_out"; then fail "lintian reports errors"; fi

# The stripped programs and the launcher as packaged still start.
dpkg-deb -x "$deb" "$tmp/x"
mkdir -p "$tmp/home"
env -i "${sanitizer_env[@]}" HOME="$tmp/home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$plugins" \
  QT_QPA_GENERIC_PLUGINS=quelvodriver QUELVO_DRIVER_LOG="$tmp/run.log" \
  timeout 120 "$tmp/x/usr/bin/quelvo" 2>/dev/null || fail "the packaged program ended with status $?"
[ "$(cat "$tmp/run.log" 2>/dev/null)" = "tip
format: AVI Format (*.avi)
closed" ] || fail "the packaged program did not run as expected: $(cat "$tmp/run.log" 2>/dev/null)"

# The packaged encoder finds the libavformat it opens to probe: --dry-run
# probes the source and prints the ffmpeg command it would run.
ffmpeg -nostdin -v error -f lavfi -i testsrc=size=96x72:rate=25:duration=1 -c:v mpeg4 "$tmp/clip.avi"
dry=$(env -i "${sanitizer_env[@]}" PATH=/usr/bin:/bin "$tmp/x/usr/lib/quelvo/Brantixenc" --dry-run \
  "\"$tmp/clip.avi\" -o \"$tmp/out.avi\" -oac mp3lame -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=1000 -of lavf \
-lavfopts format=avi -ofps 25.000000 -endpos 9:0:0 0 0" 2>&1) || fail "the packaged encoder cannot probe: $dry"
grep -qx -- "-c:v" <<<"$dry" || fail "the packaged encoder printed no ffmpeg command: $dry"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
