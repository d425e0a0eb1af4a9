#!/bin/sh
# The VS Code extension: its grammars against the annotated samples (each
# sample line's scopes checked by the stock grammar tester), and its pack:
# the .vsix carries the manifest with the project's version, the grammars,
# the licence and the adapter's launcher, and the launcher starts
# `dravik-cli dap` with the editor's arguments.
#   editors_test.sh SOURCE_FOLDER
set -eu
root=$(cd "$1" && pwd)
ext=$root/editors/vscode
work=$(mktemp -d "${TMPDIR:-/tmp}/dravik-editors-XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

tester=$ext/node_modules/.bin/vscode-tmgrammar-test
[ -x "$tester" ] || fail "$tester is missing (scripts/install-deps.sh test)"
(cd "$ext" && "$tester" --compact 'tests/*.pl0' 'tests/*.a') || fail "the grammar tests"

"$root/scripts/make-vsix.sh" "$work/out" > "$work/pack.log" 2>&1 || { cat "$work/pack.log"; fail "make-vsix.sh"; }
version=$(sed -n 's/^project(dravik VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
vsix=$work/out/dravik-$version.vsix
[ -f "$vsix" ] || fail "no $vsix"
unzip -q "$vsix" -d "$work/unpacked"
for file in extension/package.json extension/LICENSE.txt extension/bin/dravik-dap.sh \
            extension/syntaxes/pl0.tmLanguage.json extension/syntaxes/ibm701-asm.tmLanguage.json \
            extension/language-configuration-pl0.json extension/language-configuration-asm.json; do
  [ -f "$work/unpacked/$file" ] || fail "the pack has no $file"
done
[ ! -e "$work/unpacked/extension/node_modules" ] || fail "the pack carries node_modules"
grep -q 'MIT License' "$work/unpacked/extension/LICENSE.txt" || fail "the pack's licence is not MIT"
node -e '
  const m = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const fail = (why) => { console.log("FAIL: " + why); process.exit(1); };
  if (m.version !== process.argv[2]) fail("the manifest says version " + m.version);
  if (m.license !== "MIT") fail("the manifest does not name MIT");
  if (m.devDependencies) fail("the manifest lists the tools");
  const d = m.contributes.debuggers.find((x) => x.type === "dravik");
  if (!d) fail("no debugger type dravik");
  for (const a of ["program", "media", "direct", "paced", "stopOnEntry", "sense", "tapes",
                   "scratch", "load", "maxInstructions"])
    if (!d.configurationAttributes.launch.properties[a]) fail("no launch attribute " + a);
  const langs = m.contributes.breakpoints.map((b) => b.language).sort().join(",");
  if (langs !== "ibm701-asm,pl0") fail("breakpoints in " + langs);
' "$work/unpacked/extension/package.json" "$version"

# The launcher, as VS Code runs it (the debugger's runtime and program).
args=$(DRAVIK_CLI=echo sh "$work/unpacked/extension/bin/dravik-dap.sh" --port 4711)
[ "$args" = "dap --port 4711" ] || fail "the launcher ran: $args"
echo "editors: grammars and pack checked"
