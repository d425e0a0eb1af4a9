#!/bin/sh
# Installs the Debian packages Dravik needs, in two tiers:
#   install-deps.sh [build]  building, running and packaging (make build, make run,
#                            make install, make package)
#   install-deps.sh test     that and the test, sanitizer, fuzzing and benchmark
#                            tools (make test, make check, make bench, make fuzz),
#                            the validators of the desktop entry, the MIME
#                            description and the metainfo (the install test),
#                            and the npm tools of the editor integration (its
#                            packer and grammar tests) from their lock files
# Idempotent: packages already present are left alone, and nothing is
# fetched when everything is installed.
set -e

BUILD_PACKAGES="
  g++ make cmake ninja-build pkg-config
  libwxgtk3.2-dev libcairo2-dev
  dpkg-dev file
  fonts-dejavu-core
"
TEST_PACKAGES="
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils openbox
  clang libclang-rt-14-dev llvm
  valgrind
  python3 poppler-utils
  desktop-file-utils shared-mime-info appstream libxml2-utils
  chromium
"

case "${1:-build}" in
  build) PACKAGES=$BUILD_PACKAGES ;;
  test) PACKAGES="$BUILD_PACKAGES $TEST_PACKAGES" ;;
  *) echo "usage: $0 [build|test]" >&2; exit 2 ;;
esac
TIER=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)

# Folders whose npm tools the test tier installs from their lock files
# (tests/dap: the stock DAP test client that drives dravik-cli dap).
NPM_FOLDERS="editors/vscode tests/dap"

# The test tier's npm tools, each folder from its own lock file: `npm ci`
# runs only when the lock file differs from the one last installed there.
install_npm_tools() {
  [ "$TIER" = test ] || return 0
  for folder in $NPM_FOLDERS; do
    dir=$ROOT/$folder
    [ -f "$dir/package-lock.json" ] || continue
    stamp=$dir/node_modules/.installed-lock.json
    if [ -f "$stamp" ] && cmp -s "$stamp" "$dir/package-lock.json"; then
      continue
    fi
    echo "Installing the npm tools of $folder"
    (cd "$dir" && npm ci --omit=optional --no-audit --no-fund --loglevel=error </dev/null)
    cp "$dir/package-lock.json" "$stamp"
  done
}

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

# Node.js and npm: any on PATH serve (a NodeSource build brings npm with
# it, and Debian's npm package would conflict with it); else Debian's.
if [ "$TIER" = test ] && ! { command -v node && command -v npm; } > /dev/null 2>&1; then
  missing="$missing nodejs npm"
fi

if [ -z "$missing" ]; then
  install_npm_tools
  exit 0
fi

echo "Installing:$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq </dev/null
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing </dev/null
install_npm_tools
