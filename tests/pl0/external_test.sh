#!/bin/sh
# Public PL/0 programs with the outputs of Wirth's own compiler-interpreter
# (a folder kept beside the project, not in it: see its INDEX.md), each run
# with dravik-cli as a user would: the printed values and the outcome (a
# STOP, DIV. CHECK, or a program that does not compile) must be the ones
# listed in its expected.tsv. Every program is copied into a scratch folder
# first, so the run writes nothing beside the originals.
#   external_test.sh DRAVIK_CLI FOLDER
# Exits 77 (skipped) when FOLDER is not there.
set -u
cli=$1
folder=${DRAVIK_PL0_EXTERNAL:-$2}
if [ ! -f "$folder/expected.tsv" ]; then
  echo "skipped: no $folder/expected.tsv (set DRAVIK_PL0_EXTERNAL to the folder of the external PL/0 programs)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/dravik-pl0-external-XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/home"

failed=0
checked=0
tab=$(printf '\t')
while IFS="$tab" read -r file outcome values; do
  case "$file" in ''|'#'*) continue ;; esac
  checked=$((checked + 1))
  mkdir -p "$work/run"
  cp "$folder/$file" "$work/run/$file"
  "$cli" run "$work/run/$file" > "$work/out" 2> "$work/err" < /dev/null
  status=$?
  got=$(tr '\n' ' ' < "$work/out" | sed 's/ *$//')
  case "$outcome" in
    stop) want_status=0 ;;
    divide-check) want_status=1 ;;
    compile-error) want_status=2 ;;
    *) echo "FAIL: $file: unknown outcome $outcome in expected.tsv"; failed=$((failed + 1)); continue ;;
  esac
  if [ "$status" -ne "$want_status" ] || [ "$got" != "$values" ]; then
    echo "FAIL: $file: expected $outcome (status $want_status) printing [$values]"
    echo "      got status $status printing [$got]"
    sed 's/^/      | /' "$work/err" | tail -5
    failed=$((failed + 1))
  fi
  rm -rf "$work/run"
done < "$folder/expected.tsv"

echo "external PL/0 programs: $((checked - failed)) of $checked as Wirth's interpreter ran them"
[ "$failed" -eq 0 ]
