#!/bin/sh
# Installs the Debian packages Dravik needs, in two tiers:
#   install-deps.sh [build]  building, running and packaging (make build, make run,
#                            make install, make package)
#   install-deps.sh test     that and the test, sanitizer, fuzzing and benchmark
#                            tools (make test, make check, make bench, make fuzz),
#                            and the validators of the desktop entry, the MIME
#                            description and the metainfo (the install test)
# Idempotent: packages already present are left alone, and nothing is
# fetched when everything is installed.
set -e

BUILD_PACKAGES="
  g++ make cmake ninja-build pkg-config
  libwxgtk3.2-dev
  dpkg-dev file
  fonts-dejavu-core
"
TEST_PACKAGES="
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils openbox
  clang libclang-rt-14-dev llvm
  valgrind
  python3
  desktop-file-utils shared-mime-info appstream libxml2-utils
  chromium
"

case "${1:-build}" in
  build) PACKAGES=$BUILD_PACKAGES ;;
  test) PACKAGES="$BUILD_PACKAGES $TEST_PACKAGES" ;;
  *) echo "usage: $0 [build|test]" >&2; exit 2 ;;
esac

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -z "$missing" ]; then
  exit 0
fi

echo "Installing:$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq </dev/null
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing </dev/null
