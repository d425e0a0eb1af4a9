#!/bin/sh
# Runs every program in examples/ the way its opening comment says
# ("Run: dravik-cli run OPTIONS FILE") with the built dravik-cli, from a
# working folder of its own, and compares what it prints with the
# example's "expect:" lines.
#   examples_test.sh DRAVIK_CLI EXAMPLES_FOLDER
set -u
cli=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
examples=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/dravik-examples-XXXXXX")
trap 'rm -rf "$work"' EXIT
# A PL/0 program is compiled beside itself: the examples run from a copy.
cp -R "$examples" "$work/examples"
mkdir "$work/elsewhere"
failed=0
ran=0
for program in "$work"/examples/*.a "$work"/examples/*.pl0; do
  [ -f "$program" ] || continue
  name=$(basename "$program")
  run=$(sed -n 's/.*Run: \(dravik-cli run .*\)$/\1/p' "$program" | sed 's/ *\*\/ *$//' | head -n 1)
  case "$run" in
    *" $name") ;;
    *) echo "FAIL $name: no line \"Run: dravik-cli run [OPTIONS] $name\" in its comment"; failed=1; continue ;;
  esac
  options=${run#dravik-cli run}
  options=${options% "$name"}
  case "$name" in
    *.a) sed -n 's/^# expect: //p' "$program" > "$work/expected" ;;
    *) sed -n 's/^\/\* expect: \(.*\) \*\/$/\1/p' "$program" > "$work/expected" ;;
  esac
  if [ ! -s "$work/expected" ]; then
    echo "FAIL $name: no \"expect:\" lines"
    failed=1
    continue
  fi
  rm -rf "$work/media"
  # shellcheck disable=SC2086
  (cd "$work/elsewhere" && "$cli" run --media "$work/media" $options "$program") \
    > "$work/printed" 2> "$work/log"
  status=$?
  ran=$((ran + 1))
  if [ "$status" -ne 0 ]; then
    echo "FAIL $name: exit status $status"
    tail -n 5 "$work/log"
    failed=1
  elif ! diff -u "$work/expected" "$work/printed"; then
    echo "FAIL $name: printed something else (above: expected, printed)"
    failed=1
  else
    echo "ok   $name ($options )"
  fi
done
if [ "$ran" -eq 0 ]; then
  echo "FAIL: no examples in $examples"
  exit 1
fi
exit $failed
