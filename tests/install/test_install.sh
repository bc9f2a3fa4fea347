#!/usr/bin/env bash
# The desktop installation and the Debian package: `cmake --install` into a
# scratch root puts every file in place, the desktop entry and the AppStream
# metadata pass their validators, the icons have their sizes, the manual page
# of vemtor-convert names every option its --help names, the manual pages and
# the changelog are compressed reproducibly, and cpack builds a .deb with the
# same files and dependencies found from the linked libraries, which lintian
# (when installed) passes without errors or warnings.
# Exit status 77 (skipped) when a tool it needs is missing.
set -uo pipefail
build="${1:?usage: test_install.sh BUILD_DIR [cmake] [cpack]}"
cmake="${2:-cmake}"
cpack="${3:-cpack}"
build=$(realpath "$build")

for tool in desktop-file-validate appstreamcli dpkg-deb dpkg-shlibdeps "$cpack"; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

root="$work/root"
DESTDIR="$root" "$cmake" --install "$build" --prefix /usr >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "cmake --install failed"; }

expected=(
  usr/bin/vemtor
  usr/bin/vemtor-convert
  usr/share/applications/vemtor.desktop
  usr/share/metainfo/io.github.vemtor.Vemtor.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/vemtor.svg
  usr/share/man/man1/vemtor.1.gz
  usr/share/man/man1/vemtor-convert.1.gz
  usr/share/doc/vemtor/copyright
  usr/share/doc/vemtor/changelog.gz
)
sizes=(16 22 24 32 48 64 128 256)
for size in "${sizes[@]}"; do expected+=("usr/share/icons/hicolor/${size}x${size}/apps/vemtor.png"); done
for file in "${expected[@]}"; do
  [ -s "$root/$file" ] || fail "$file is not installed"
done
[ -x "$root/usr/bin/vemtor" ] && [ -x "$root/usr/bin/vemtor-convert" ] || fail "the programs are not executable"

# The installed programs run (no window: --version).
"$root/usr/bin/vemtor" --version | grep -q '^vemtor [0-9]' || fail "the installed vemtor does not run"
"$root/usr/bin/vemtor-convert" --version | grep -q '^vemtor-convert [0-9]' || fail "the installed vemtor-convert does not run"

# Menu entry.
desktop="$root/usr/share/applications/vemtor.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate refused the desktop entry"
for line in 'Exec=vemtor %f' 'Icon=vemtor' 'Categories=Utility;TextEditor;' 'MimeType=text/plain;' 'Type=Application'; do
  grep -qxF "$line" "$desktop" || fail "the desktop entry lacks '$line'"
done
for key in 'Name' 'Name\[ru\]' 'Comment' 'Comment\[ru\]'; do
  grep -Eq "^$key=.+" "$desktop" || fail "the desktop entry lacks $key"
done

# AppStream: valid, and it names the installed desktop entry and the screenshots.
metainfo="$root/usr/share/metainfo/io.github.vemtor.Vemtor.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log" >&2; fail "appstreamcli refused the metainfo"; }
grep -q '<launchable type="desktop-id">vemtor.desktop</launchable>' "$metainfo" || fail "the metainfo does not launch vemtor.desktop"
[ "$(grep -c '<image>https://vemtor.github.io/docs/.*\.png</image>' "$metainfo")" -ge 1 ] || fail "the metainfo has no screenshot"

# Each PNG is as big as its folder says (width and height from the IHDR chunk).
for size in "${sizes[@]}"; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/vemtor.png"
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "${size}x${size}/vemtor.png is not a PNG"
  w=$(od -An -j16 -N4 -tu1 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  h=$(od -An -j20 -N4 -tu1 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "${size}x${size}/vemtor.png is ${w}x${h}"
done

# Manual pages: they render, and vemtor-convert's names every option of its --help.
for page in vemtor vemtor-convert; do
  MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" >"$work/$page.txt" 2>/dev/null || fail "man cannot show $page.1.gz"
  grep -q 'EXIT STATUS' "$work/$page.txt" || fail "$page.1 has no EXIT STATUS"
done
options=$("$root/usr/bin/vemtor-convert" --help | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u)
[ -n "$options" ] || fail "vemtor-convert --help names no option"
for option in $options; do
  grep -qF -- "$option" "$work/vemtor-convert.txt" || fail "vemtor-convert.1 does not document $option"
done
for status in 0 1 2; do
  sed -n "/^EXIT STATUS/,/^[A-Z]/p" "$work/vemtor-convert.txt" | grep -Eq "^ +$status( |$)" || fail "vemtor-convert.1 does not document exit status $status"
done

# Compressed files carry no name and no time (gzip -n), so a rebuild makes
# the same bytes: header flags 0 (no FNAME) and a zero modification time.
for file in usr/share/man/man1/vemtor.1.gz usr/share/man/man1/vemtor-convert.1.gz usr/share/doc/vemtor/changelog.gz; do
  gzip -t "$root/$file" || fail "$file is not gzip"
  [ "$(od -An -j3 -N5 -tx1 "$root/$file" | tr -d ' \n')" = "0000000000" ] || fail "$file records a name or a time"
done
# The changelog's latest entry is this version.
version=$("$root/usr/bin/vemtor-convert" --version | awk '{print $2}')
zcat "$root/usr/share/doc/vemtor/changelog.gz" | head -n 1 | grep -q "^vemtor ($version) " ||
  fail "the changelog's latest entry is not version $version"

# The package.
"$cpack" --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/package/vemtor_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no vemtor_*.deb"
dpkg-deb -f "$deb" >"$work/control"
grep -qx 'Package: vemtor' "$work/control" || fail "the package is not named vemtor"
grep -qx 'Section: editors' "$work/control" || fail "the package's section is not editors"
grep -Eq '^Maintainer: .+ <.+@.+>$' "$work/control" || fail "the package has no maintainer"
grep -Eq '^Description: .+' "$work/control" || fail "the package has no description"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
  tr ',' '\n' <<<"$depends" | awk '{print $1}' | grep -qxF "$lib" || fail "Depends [$depends] lacks $lib"
done
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' >"$work/contents"
for file in "${expected[@]}"; do
  grep -qxF "$file" "$work/contents" || fail "the package lacks $file"
done

# lintian: no errors and no warnings (info-level notes are allowed).
linted="not installed, skipped"
if command -v lintian >/dev/null; then
  if ! lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || grep -qE '^[EW]: ' "$work/lintian.log"; then
    cat "$work/lintian.log" >&2
    fail "lintian found errors or warnings"
  fi
  linted="clean"
fi
echo "install and package: ok ($(basename "$deb"), lintian $linted)"
