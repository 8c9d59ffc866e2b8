#!/usr/bin/env bash
# The Debian package as a user gets it: made by CPack from this build,
# unpacked into a temporary root with dpkg-deb -x, its programs run from
# there (the companion on the sample catalogue it carries), its menu entry
# and metainfo validated, its manual page checked against the companion's
# commands, and lintian run over it. A validator that is not installed is
# skipped with a message (./scripts/install-deps installs them all).
#   package_test.sh BUILD_DIR VERSION
set -uo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
skip() { echo "SKIP: $*"; }
have() { command -v "$1" >/dev/null 2>&1; }

if ! (cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack could not make the package" >&2
  exit 1
fi
deb=$(ls "$work"/out/*.deb)
dpkg-deb -x "$deb" "$work/root" || { echo "FAIL: dpkg-deb -x $deb" >&2; exit 1; }
usr=$work/root/usr
app=org.shelfmate.ShelfMate

# The runtime packages of Qt, never the development ones.
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6widgets6 libqt6printsupport6; do
  [[ ,$depends, == *" $package "* || ,$depends, == *",$package "* ]] || fail "Depends lacks $package: $depends"
done
[[ $depends != *-dev* ]] || fail "Depends names a development package: $depends"

for file in bin/shelfmate bin/shelfmate-cli bin/xbsh libexec/shelfmate/shelfmate-cli-print \
            share/shelfmate/reelbook.dbf share/applications/$app.desktop share/metainfo/$app.metainfo.xml \
            share/icons/hicolor/scalable/apps/$app.svg share/man/man1/shelfmate.1.gz \
            share/man/man1/shelfmate-cli.1.gz share/man/man1/xbsh.1.gz share/doc/shelfmate/copyright; do
  [ -f "$usr/$file" ] || fail "missing /usr/$file"
done
for size in 16 32 48 64 128 256; do
  icon=$usr/share/icons/hicolor/${size}x${size}/apps/$app.png
  file "$icon" | grep -q "PNG image data, $size x $size," || fail "$icon is not a $size x $size PNG"
done

# Every program answers --help and --version, without a display.
for program in shelfmate shelfmate-cli xbsh; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/$program" --version) || fail "$program --version: status $?"
  [ "$out" = "$program $version" ] || fail "$program --version printed '$out'"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/$program" --help) || fail "$program --help: status $?"
  [[ $out == "usage: $program "* ]] || fail "$program --help printed '$out'"
done

# The companion from the package on the package's sample catalogue.
mkdir "$work/catalogue"
cp "$usr/share/shelfmate/reelbook.dbf" "$work/catalogue/"
list=$("$usr/bin/shelfmate-cli" --dir "$work/catalogue" list) || fail "shelfmate-cli list: status $?"
[ "$(printf '%s\n' "$list" | wc -l)" -eq 301 ] || fail "list gave $(printf '%s\n' "$list" | wc -l) lines, not 301"
printf '%s\n' "$list" | grep -q $'\tAmélie\tComedy\t' || fail "list lacks the accented title: $(printf '%s\n' "$list" | head -3)"
# The printed pages through the helper in libexec/.
out=$(QT_QPA_PLATFORM=offscreen "$usr/bin/shelfmate-cli" --dir "$work/catalogue" report location --pdf "$work/list.pdf" 2>"$work/report.err") ||
  fail "shelfmate-cli report: $(cat "$work/report.err")"
[[ $out == *" pages" && -s $work/list.pdf ]] || fail "shelfmate-cli report printed '$out'"

# The manual page tells every command the companion has.
usage=$("$usr/bin/shelfmate-cli" 2>&1 >/dev/null)
manual=$(zcat "$usr/share/man/man1/shelfmate-cli.1.gz" | sed 's/\\-/-/g')
for command in $(printf '%s\n' "$usage" | sed -n 's/^  \([a-z-]*\).*/\1/p'); do
  printf '%s\n' "$manual" | grep -Eq "^\.B $command( |$)" || fail "shelfmate-cli.1 does not tell the command $command"
done

desktop=$usr/share/applications/$app.desktop
grep -qx "Exec=shelfmate --user-catalogue" "$desktop" || fail "the menu entry does not start the user's catalogue"
grep -qx "Icon=$app" "$desktop" || fail "the menu entry's icon is not $app"
if have desktop-file-validate; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
else
  skip "desktop-file-validate is not installed (desktop-file-utils)"
fi
if have appstreamcli; then
  appstreamcli validate --no-net "$usr/share/metainfo/$app.metainfo.xml" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log" >&2; fail "appstreamcli validate"; }
  grep -q "<release version=\"$version\"" "$usr/share/metainfo/$app.metainfo.xml" || fail "metainfo has no release $version"
else
  skip "appstreamcli is not installed (appstream)"
fi
if have lintian; then
  lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian reports errors on the package: $(grep -v 'root privileges' "$work/lintian.log")"
else
  skip "lintian is not installed"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package $(basename "$deb") passed"
