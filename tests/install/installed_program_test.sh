#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and starts the installed
# program (offscreen) as its own process, with the keyboard driver plugin
# standing in for the user:
#   installed_program_test.sh BUILD_FOLDER PLUGIN_FOLDER settings|files
# settings: the program folder made read-only, two runs through the
#   launcher (by PATH, then by its path); the format changed in the first is
#   there in the second, kept in ~/.config/Quelvo/option.ini; with
#   XDG_CONFIG_HOME unusable, one message at exit names the unsaved files;
#   without HOME (as nobody) the account's home is used, never the folder
#   the program runs in. Also validates the desktop entry and the AppStream
#   data, and that they and the manual page name today's formats and types.
# files: `quelvo FILE...` adds the files as Add does.
set -euo pipefail
build=$(cd "$1" && pwd) plugins=$(cd "$2" && pwd) mode=$3

tmp=$(mktemp -d)
[ -n "${KEEP_TMP:-}" ] || trap 'chmod -R u+w "$tmp"; rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
DESTDIR=$tmp/root cmake --install "$build" --prefix /usr >/dev/null
prefix=$tmp/root/usr
home=$tmp/home
mkdir -p "$home"

failures=0
# The runs start in a clean environment, but a sanitizer build keeps its options.
sanitizer_env=()
for v in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  [ -z "${!v:-}" ] || sanitizer_env+=("$v=${!v}")
done
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_log() {  # expect_log LOG EXPECTED_TEXT WHAT
  if ! diff -u <(printf '%s\n' "$2") "$1"; then fail "$3"; fi
}

# Root may write anywhere, a read-only folder included: the program then
# runs as nobody, as a user without rights to the installation.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  chown -R nobody:nogroup "$home"
fi

# quelvo_run LOG CHANGE COMMAND... : one program run, in a clean environment.
quelvo_run() {
  local log=$1 change=$2
  shift 2
  rm -f "$log"
  local home_env=(HOME="$home")
  [ -z "${NO_HOME_FOR_RUN:-}" ] || home_env=()
  env -i "${sanitizer_env[@]}" "${home_env[@]}" PATH="${PATH_FIRST:+$PATH_FIRST:}$prefix/bin:/usr/bin:/bin" LANG=C.UTF-8 \
    QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$plugins" QT_QPA_GENERIC_PLUGINS=quelvodriver \
    QUELVO_DRIVER_LOG="$log" QUELVO_DRIVER_CHANGE="$change" ${XDG_CONFIG_HOME_FOR_RUN:+XDG_CONFIG_HOME=$XDG_CONFIG_HOME_FOR_RUN} \
    timeout 120 "${as_user[@]}" "$@" || fail "the run of $* ended with status $?"
}

case $mode in
settings)
  for f in lib/quelvo/Quelvo lib/quelvo/Brantixenc lib/quelvo/version.ini lib/quelvo/tips.txt \
           lib/quelvo/help.chm bin/quelvo share/applications/org.example.quelvo.desktop \
           share/metainfo/org.example.quelvo.metainfo.xml share/icons/hicolor/scalable/apps/quelvo.svg \
           share/icons/hicolor/16x16/apps/quelvo.png share/icons/hicolor/48x48/apps/quelvo.png \
           share/icons/hicolor/256x256/apps/quelvo.png share/man/man1/quelvo.1.gz; do
    [ -e "$prefix/$f" ] || fail "$f is not installed"
  done
  [ -x "$prefix/bin/quelvo" ] || fail "bin/quelvo cannot be started"
  file "$prefix/share/icons/hicolor/48x48/apps/quelvo.png" | grep -q "48 x 48" || fail "the 48x48 icon is not 48 x 48"
  desktop-file-validate "$prefix/share/applications/org.example.quelvo.desktop" || fail "desktop-file-validate"
  appstreamcli validate --no-net --explain "$prefix/share/metainfo/org.example.quelvo.metainfo.xml" \
    || fail "appstreamcli validate"

  # What the menu, the software centre and the manual say: today's formats
  # beside the older ones, and "Open with" for today's videos.
  desktop=$prefix/share/applications/org.example.quelvo.desktop
  metainfo=$prefix/share/metainfo/org.example.quelvo.metainfo.xml
  texts=(
    "desktop entry comment|$(grep '^Comment=' "$desktop")"
    "AppStream summary|$(grep -o '<summary>.*</summary>' "$metainfo")"
    "AppStream description|$(sed -n '/<description>/,/<\/description>/p' "$metainfo")"
    "manual page|$(zcat "$prefix/share/man/man1/quelvo.1.gz")"
  )
  for entry in "${texts[@]}"; do
    for format in MP4 MKV WebM AVI MPEG DVD WMV; do
      grep -q "$format" <<<"${entry#*|}" || fail "the ${entry%%|*} does not name $format"
    done
  done
  mime_types=$(grep '^MimeType=' "$desktop" | cut -d= -f2 | tr ';' '\n')
  for type in video/mp4 video/quicktime video/x-matroska video/webm video/mp2t video/x-flv video/3gpp \
              video/3gpp2 video/ogg video/dv video/mpeg video/x-msvideo video/x-ms-wmv video/x-ms-asf \
              application/vnd.ms-asf application/mxf; do
    grep -qx "$type" <<<"$mime_types" || fail "the desktop entry's MimeType lacks $type"
  done

  chmod -R a-w "$prefix/lib/quelvo"
  default_format="AVI Format (*.avi)"
  next_format="MPEG1 Format (*.mpg)"

  # First start, by name through PATH: the tip, then the window; the
  # format changed with the keyboard, the window closed with Esc.
  (cd "$home" && quelvo_run "$home/run1.log" format quelvo)
  expect_log "$home/run1.log" "tip
format: $default_format
changed format: $next_format
closed" "first run"
  options=$home/.config/Quelvo/option.ini
  [ -f "$options" ] || fail "no $options"
  grep -qx "Output format=1" "$options" || fail "option.ini does not hold the new format"
  [ ! -e "$prefix/lib/quelvo/option.ini" ] || fail "option.ini written into the program folder"

  # Second start, by the launcher's path: the format chosen before.
  quelvo_run "$home/run2.log" "" "$prefix/bin/quelvo"
  expect_log "$home/run2.log" "tip
format: $next_format
closed" "second run"

  # Nowhere to save: XDG_CONFIG_HOME below a plain file. One message at
  # exit names both files the run could not write.
  touch "$home/plain"
  XDG_CONFIG_HOME_FOR_RUN=$home/plain/config quelvo_run "$home/run3.log" format quelvo
  expect_log "$home/run3.log" "tip
format: $default_format
changed format: $next_format
closed
message: The settings could not be saved to these files:\\n$home/plain/config/Quelvo.INI\\n$home/plain/config/Quelvo/option.ini" "run with an unusable XDG_CONFIG_HOME"

  # No HOME: the account's home from the password database (nobody's,
  # /nonexistent, cannot be written: one message names both files), never
  # the folder the program runs in, which a conversion would change.
  if [ ${#as_user[@]} -gt 0 ]; then
    account_home=$(getent passwd nobody | cut -d: -f6)
    mkdir -p "$home/start"
    chown nobody:nogroup "$home/start"
    (cd "$home/start" && NO_HOME_FOR_RUN=1 quelvo_run "$home/run4.log" format quelvo)
    expect_log "$home/run4.log" "tip
format: $default_format
changed format: $next_format
closed
message: The settings could not be saved to these files:\\n$account_home/.config/Quelvo.INI\\n$account_home/.config/Quelvo/option.ini" "run without HOME"
    [ -z "$(ls -A "$home/start")" ] || fail "a run without HOME wrote into its current folder: $(ls -A "$home/start")"
  fi
  ;;
files)
  clips=$tmp/clips
  mkdir -p "$clips"
  ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=25 -t 3 -c:v mpeg4 "$clips/good.avi"
  echo "not a video" > "$clips/broken.avi"
  echo "not a video either" > "$clips/say \"hi\".avi"
  args=(good.avi broken.avi 'say "hi".avi')
  # One past the old list's 99 files: the list takes them all.
  for _ in $(seq 99); do args+=(good.avi); done
  # Started through PATH by a link of the user's to the launcher, it still
  # finds its encoder. Relative names are resolved against the folder the
  # program starts in.
  mkdir -p "$tmp/links"
  ln -s "$prefix/bin/quelvo" "$tmp/links/quelvo"
  expected="tip"
  for _ in $(seq 100); do expected+=$'\n'"row: $clips/good.avi | 00:00:03"; done
  (cd "$clips" && PATH_FIRST=$tmp/links quelvo_run "$home/files.log" "" quelvo "${args[@]}")
  expect_log "$home/files.log" "tip
message: Load file $clips/broken.avi failed.
message: Load file $clips/say \"hi\".avi failed. Its path holds a double quote (\").
${expected#tip$'\n'}
format: AVI Format (*.avi)
closed" "files on the command line"
  ;;
*)
  echo "unknown mode $mode"; exit 2 ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
