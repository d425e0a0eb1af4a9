#!/bin/sh
# Packs the VS Code extension (editors/vscode) as dravik-<version>.vsix with
# the stock packer, the version taken from the project's one place for it,
# CMakeLists.txt. The extension folder is copied to a staging folder first,
# so nothing of the pack lands in the source tree.
#   make-vsix.sh OUTPUT_FOLDER
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=$1
ext=$root/editors/vscode
vsce=$ext/node_modules/.bin/vsce
[ -x "$vsce" ] || { echo "make-vsix.sh: $vsce is missing (scripts/install-deps.sh test installs it)" >&2; exit 1; }
version=$(sed -n 's/^project(dravik VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "make-vsix.sh: no version in $root/CMakeLists.txt" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d "${TMPDIR:-/tmp}/dravik-vsix-XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp -R "$ext/package.json" "$ext/README.md" "$ext/language-configuration-pl0.json" \
      "$ext/language-configuration-asm.json" "$ext/syntaxes" "$ext/bin" "$stage/"
cp "$root/LICENSE" "$stage/LICENSE"
# The staged manifest: the project's version, and no tools of our own.
node -e '
  const fs = require("fs");
  const file = process.argv[1];
  const manifest = JSON.parse(fs.readFileSync(file, "utf8"));
  manifest.version = process.argv[2];
  delete manifest.devDependencies;
  fs.writeFileSync(file, JSON.stringify(manifest, null, 2) + "\n");
' "$stage/package.json" "$version"
(cd "$stage" && "$vsce" package --no-dependencies --allow-missing-repository \
   --out "$out/dravik-$version.vsix" </dev/null)
echo "$out/dravik-$version.vsix"
