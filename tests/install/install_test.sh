#!/bin/sh
# Installs the build into a scratch root, as the Debian package lays it out
# (prefix /usr under DESTDIR), and runs the installed programs from another
# working folder: they must find their shipped files beside themselves,
# not in the source tree. Then the install is moved elsewhere (a relocated
# prefix) and tried again, and `make uninstall`'s script removes it all.
#   install_test.sh BUILD_FOLDER SOURCE_FOLDER
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/dravik-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
unset DRAVIK_DATA_DIR DRAVIK_LIBRARY || true
export XDG_DATA_HOME="$work/home"

fail() { echo "FAIL: $*"; exit 1; }

# The desktop's files, as a desktop and a software centre read them: the
# entry, the MIME description (built into a MIME database of its own, which
# must then know the three kinds by name, and the saved machine by content
# too) and the metainfo. The validators come with the test tier of
# scripts/install-deps.sh.
validate_desktop_files() {
  for tool in desktop-file-validate update-mime-database xmllint appstreamcli; do
    command -v "$tool" > /dev/null || fail "$tool is missing (scripts/install-deps.sh test)"
  done
  share=$root/share
  desktop-file-validate "$share/applications/dravik.desktop" > "$work/validate.log" 2>&1 \
    || { cat "$work/validate.log"; fail "desktop-file-validate"; }
  [ -f "$share/mime/packages/dravik.xml" ] || fail "share/mime/packages/dravik.xml is not installed"
  xmllint --noout "$share/mime/packages/dravik.xml" || fail "the MIME description is not well-formed"
  mkdir -p "$work/mime/packages"
  cp "$share/mime/packages/dravik.xml" "$work/mime/packages/"
  update-mime-database "$work/mime" > "$work/mime.log" 2>&1 && ! grep -qi "error\|warning" "$work/mime.log" \
    || { cat "$work/mime.log"; fail "update-mime-database"; }
  for pair in 'text/x-pl0:\*\.pl0' 'application/x-ibm701-deck:\*\.deck' \
              'application/x-dravik-machine:\*\.dravik'; do
    grep -q ":$pair\$" "$work/mime/globs2" || fail "the MIME database has no glob $pair"
  done
  grep -q 'dravik-saved-machine' "$work/mime/magic" || fail "the saved machine has no content rule"
  # Every kind the entry declares is described, and the metainfo names the entry.
  for type in $(sed -n 's/^MimeType=//p' "$share/applications/dravik.desktop" | tr ';' ' '); do
    grep -q "^$type\$" "$work/mime/types" || fail "the desktop entry's $type is not described"
  done
  metainfo=$share/metainfo/org.dravik.Dravik.metainfo.xml
  [ -f "$metainfo" ] || fail "share/metainfo/org.dravik.Dravik.metainfo.xml is not installed"
  appstreamcli validate --no-net "$metainfo" > "$work/appstream.log" 2>&1 \
    || { cat "$work/appstream.log"; fail "appstreamcli validate"; }
  grep -q '<launchable type="desktop-id">dravik.desktop</launchable>' "$metainfo" \
    || fail "the metainfo does not name dravik.desktop"
}

# The component install keeps its own manifest, so a real install's
# install_manifest.txt (for `make uninstall`) is left alone.
DESTDIR="$work/root" cmake --install "$build" --prefix /usr --component dravik > "$work/install.log" \
  || { cat "$work/install.log"; fail "cmake --install"; }
root=$work/root/usr
for file in bin/dravik-cli share/dravik/runtime/self-load.a share/dravik/runtime/print.a \
            share/dravik/examples/squares.a share/dravik/examples/primes.pl0 \
            share/man/man1/dravik.1 share/man/man1/dravik-cli.1; do
  [ -f "$root/$file" ] || fail "$file is not installed"
done
if [ -f "$build/dravik" ]; then
  for file in bin/dravik share/applications/dravik.desktop \
              share/icons/hicolor/scalable/apps/dravik.svg share/dravik/knob-0.png \
              share/dravik/printer-716-75x75.jpg share/dravik/manual/index.html \
              share/dravik/keypunch/index.html; do
    [ -f "$root/$file" ] || fail "$file is not installed"
  done
  grep -q '^Exec=dravik %F$' "$root/share/applications/dravik.desktop" || fail "desktop entry's Exec"
  validate_desktop_files
fi

# A library file that only the installed folder has: a program that
# includes it assembles only when the installed runtime/ is searched.
printf 'probe\tstop probe\n' > "$root/share/dravik/runtime/probe-only-installed.a"
printf '\tincl self-load.a\n\tincl probe-only-installed.a\n' > "$work/probe.a"

mkdir "$work/elsewhere"
try_prefix() {
  prefix=$1
  cd "$work/elsewhere"
  "$prefix/bin/dravik-cli" --version | grep -q "^dravik-cli [0-9]" || fail "dravik-cli --version"
  "$prefix/bin/dravik-cli" run --media "$work/media" "$prefix/share/dravik/examples/squares.a" \
    > "$work/printed" 2> "$work/log" || { tail -n 5 "$work/log"; fail "squares.a from $prefix"; }
  sed -n 's/^# expect: //p' "$prefix/share/dravik/examples/squares.a" > "$work/expected"
  diff -u "$work/expected" "$work/printed" || fail "squares.a printed something else"
  "$prefix/bin/dravik-cli" run --media "$work/media" "$work/probe.a" > /dev/null 2> "$work/log" \
    || { tail -n 3 "$work/log"; fail "the installed run-time library was not searched ($prefix)"; }
  if [ -x "$prefix/bin/dravik" ]; then
    "$prefix/bin/dravik" --version | grep -q "^dravik [0-9]" || fail "dravik --version"
    # --help names FILE and every option of the manual page.
    help=$("$prefix/bin/dravik" --help) || fail "dravik --help"
    for word in FILE --version --help --debug; do
      printf '%s\n' "$help" | grep -q -- "$word" || fail "dravik --help does not name $word"
    done
  fi
}
try_prefix "$root"
mv "$work/root/usr" "$work/moved"
try_prefix "$work/moved"

# DRAVIK_LIBRARY still names the library folder over the installed one.
if DRAVIK_LIBRARY="$work/nowhere" "$work/moved/bin/dravik-cli" run --media "$work/media" \
     "$work/probe.a" > /dev/null 2>&1; then
  fail "DRAVIK_LIBRARY was not taken"
fi
mv "$work/moved" "$work/root/usr"
rm "$root/share/dravik/runtime/probe-only-installed.a"

# Uninstall from the manifest, as `make uninstall` does.
mkdir "$work/uninstall"
cp "$build/install_manifest_dravik.txt" "$work/uninstall/install_manifest.txt"
(cd "$work/uninstall" && DESTDIR="$work/root" cmake -P "$source/cmake/uninstall.cmake" > "$work/uninstall.log") \
  || { cat "$work/uninstall.log"; fail "uninstall"; }
[ ! -e "$root/bin/dravik-cli" ] || fail "uninstall left bin/dravik-cli"
[ ! -e "$root/share/dravik" ] || fail "uninstall left share/dravik: $(find "$root/share/dravik" | head -n 5)"
echo "ok"
