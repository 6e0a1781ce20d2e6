#!/usr/bin/env bash
# The link checker passes the good fixture and, on the bad one, fails naming
# each broken link and nothing else.
set -u
checker=$1
cd "$(dirname "$0")"
fail=0

if ! out=$("$checker" good.md other.md); then
  echo "good links taken for broken:"; echo "$out"; fail=1
fi

out=$("$checker" bad.md good.md)
status=$?
[ "$status" = 1 ] || { echo "exit status $status on broken links, not 1"; fail=1; }
expected=(
  "bad.md:5: missing.md: no such file"
  "bad.md:6: other.md#no-such-heading: no such heading"
  "bad.md:7: #nowhere-here: no such heading"
  "bad.md:8: sub/missing.svg: no such file"
  "bad.md:9: sub/missing.png: no such file"
  "bad.md:13: sub/gone.md: no such file"
  "bad.md:11: good.md#twice-2: no such heading"
)
for line in "${expected[@]}"; do
  grep -qxF "$line" <<<"$out" || { echo "not named: $line"; fail=1; }
done
named=$(grep -c ': no such ' <<<"$out")
[ "$named" = "${#expected[@]}" ] || { echo "named $named links, not ${#expected[@]}:"; echo "$out"; fail=1; }
grep -q "^good.md" <<<"$out" && { echo "a good link named:"; echo "$out"; fail=1; }
exit $fail
