#!/usr/bin/env bash
# Installs the build into a staging folder as the package does (prefix /usr) and checks the
# tree: every program on the PATH answers --version without a display, the program folder links
# to the writable places, the launcher and metainfo validate, man pages and icons are there.
# Usage: install_tree_test.sh BUILD-FOLDER VERSION
set -euo pipefail
build=$1
version=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
usr=$stage/usr
programs=(vela_setup vdb vela-admin vela-reg)
[[ -e $usr/libexec/corvane/vela ]] && programs+=(vela)

# No display, so that a program that opened a window for --help or --version fails here.
for program in "${programs[@]}"; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/$program" --version 2>&1) ||
    fail "$program --version exited with $?: $out"
  [[ $out == "$program $version" ]] || fail "$program --version printed '$out'"
  help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/$program" --help 2>&1) ||
    fail "$program --help exited with $?"
  [[ $help == *[Uu]sage* && $help == *[Ee]xit* ]] || fail "$program --help lacks usage or exit codes"
  zcat "$usr/share/man/man1/$program.1.gz" 2>/dev/null | grep -q '^\.TH' ||
    fail "no man page for $program"
done

# The wizard really lives in the program folder, which links to the places that are written.
[[ -f $usr/libexec/corvane/vela_setup && ! -L $usr/libexec/corvane/vela_setup ]] ||
  fail "the wizard is not in the program folder"
[[ $(readlink "$usr/bin/vela_setup") == ../libexec/corvane/vela_setup ]] ||
  fail "vela_setup on the PATH does not lead to the program folder"
[[ $(readlink "$usr/libexec/corvane/velacore.db") == /var/lib/corvane/velacore.db ]] ||
  fail "velacore.db does not lead to the data folder"
[[ $(readlink "$usr/libexec/corvane/vela_setup.ini") == /etc/brookfern/vela_setup.ini ]] ||
  fail "vela_setup.ini does not lead to the settings folder"

desktop=$usr/share/applications/com.brookfern.corvane.desktop
metainfo=$usr/share/metainfo/com.brookfern.corvane.metainfo.xml
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "the desktop file does not validate"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$metainfo" >"$stage/appstream.log" 2>&1 ||
    fail "the metainfo does not validate: $(cat "$stage/appstream.log")"
fi
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo names another release"

# PNG width and height are the big-endian words at bytes 16 and 20.
for size in 16 22 24 32 48 64 128 256; do
  png=$usr/share/icons/hicolor/${size}x${size}/apps/com.brookfern.corvane.png
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" 2>/dev/null |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}') || true
  [[ ${width:-} == "$size" && ${height:-} == "$size" ]] || fail "icon $png is not ${size}x${size}"
done
[[ -f $usr/share/icons/hicolor/scalable/apps/com.brookfern.corvane.svg ]] || fail "no SVG icon"

doc=$usr/share/doc/corvane
for file in README.md copyright changelog.gz docs/screenshots/page-0-start.png; do
  [[ -f $doc/$file ]] || fail "no $file in the doc folder"
done
zcat "$doc/changelog.gz" | head -1 | grep -q "^corvane ($version)" ||
  fail "the changelog names another version"

[[ $failures -eq 0 ]] || exit 1
echo "installed tree is complete"
