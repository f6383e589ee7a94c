#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as a user gets it: cpack builds it, dpkg -x unpacks it into a scratch
# folder, and its layout, desktop files, command line and window are checked from there.
#   package_test.sh BUILD_DIR SOURCE_DIR STORED_SAMPLES_TOOL SANITIZED(0|1) APP_ID
# Exit 77 (skipped) for a sanitized build: such binaries are no package.
set -euo pipefail
build=$1 source=$2 tool=$3 sanitized=$4 app_id=$5
if [ "$sanitized" = 1 ]; then
    echo "skipped: a sanitized build is not packaged"
    exit 77
fi
. "$(dirname "$0")/window_samples.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The package, made into the scratch folder so that parallel runs and the build tree stay apart.
cpack --config "$build/CPackConfig.cmake" -B "$scratch/cpack" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$scratch"/cpack/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
version=$(field Version)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
echo "Depends: $(field Depends)"
[ "$(field Package)" = pencilvane ] || fail "package name $(field Package)"
[ "$(field Section)" = graphics ] || fail "section $(field Section)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Homepage)" ] && [ -n "$(field Description)" ] ||
    fail "maintainer, homepage or description missing"
depends=", $(field Depends),"
for needed in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libturbojpeg0 \
              qt6-image-formats-plugins qt6-qpa-plugins; do
    [[ $depends == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed"
done

root=$scratch/root
dpkg -x "$deb" "$root"
usr=$root/usr

# Everything under /usr, nothing of the build or tests.
outside=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "files outside /usr: $outside"
[ "$(ls "$usr/bin" | tr '\n' ' ')" = "pencilvane pencilvane-cli " ] ||
    fail "usr/bin holds $(ls "$usr/bin" | tr '\n' ' ')"

share=$usr/share/pencilvane
for f in bin/pencilvane bin/pencilvane-cli; do [ -x "$usr/$f" ] || fail "$f missing"; done
for f in pencilvane/Samples-LICENSES.md pencilvane/HAND-M.CUR pencilvane/drag.ico \
         pencilvane/x/o.cjs applications/$app_id.desktop metainfo/$app_id.metainfo.xml \
         man/man1/pencilvane-cli.1.gz doc/pencilvane/copyright doc/pencilvane/changelog.gz; do
    [ -f "$usr/share/$f" ] || fail "share/$f missing"
done
diff <(ls "$source/resources/Samples") <(ls "$share/Samples") >&2 || fail "samples differ"

# The icon at each size, as the PNG header says (width and height, big-endian, at byte 16).
for size in 16 24 32 48 64 128 256; do
    icon=$usr/share/icons/hicolor/${size}x${size}/apps/pencilvane.png
    [ -f "$icon" ] || fail "icon ${size}x${size} missing"
    read -r a b c d e f g h < <(od -An -tu1 -j16 -N8 "$icon")
    width=$(( (a << 24) | (b << 16) | (c << 8) | d )) height=$(( (e << 24) | (f << 16) | (g << 8) | h ))
    [ "$width $height" = "$size $size" ] || fail "icon ${size}x${size} is ${width}x$height"
done

# The desktop files as installed.
desktop-file-validate "$usr/share/applications/$app_id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$usr/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"
grep -qx "Icon=pencilvane" "$usr/share/applications/$app_id.desktop" || fail "the entry's icon"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
    "$usr/share/metainfo/$app_id.metainfo.xml" || fail "the metainfo launches another entry"
grep -q "<release version=\"$version\"" "$usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "the metainfo has no release $version"
zcat "$usr/share/doc/pencilvane/changelog.gz" | head -1 | grep -q "^pencilvane ($version)" ||
    fail "the changelog's top entry is not $version"
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
    "$usr/share/doc/pencilvane/copyright" || fail "copyright is not machine-readable"
for sample in "$source"/resources/Samples/*; do
    grep -q "^Files: resources/Samples/$(basename "$sample")\$" "$usr/share/doc/pencilvane/copyright" ||
        fail "copyright names no licence for $(basename "$sample")"
done
warnings=$(zcat "$usr/share/man/man1/pencilvane-cli.1.gz" | groff -man -ww -z -Tutf8 2>&1)
[ -z "$warnings" ] || fail "the man page has roff warnings: $warnings"

# The unpacked command line converts an unpacked sample.
[ "$("$usr/bin/pencilvane-cli" --version)" = "pencilvane-cli $version" ] ||
    fail "pencilvane-cli --version says $("$usr/bin/pencilvane-cli" --version)"
mkdir "$scratch/out"
"$usr/bin/pencilvane-cli" -o "$scratch/out" "$share/Samples/tiger.jpg" >&2
page=$scratch/out/tiger-grayscale.jpg
[ "$(identify -format '%m %w %h %[channels]' "$page")" = "JPEG 1001 648 gray" ] ||
    fail "the page is $(identify -format '%m %w %h %[channels]' "$page")"
# Decoded whole, without a warning about its data.
convert -regard-warnings "$page" "gray:$scratch/page.gray" || fail "the page does not decode"
[ "$(stat -c %s "$scratch/page.gray")" -eq $((1001 * 648)) ] || fail "the page decodes short"

# The unpacked window stores the unpacked samples for its sample button.
window_samples "$usr/bin/pencilvane" "$tool" >"$scratch/stored"
expect_samples "$scratch/stored" "$share/Samples" "$source/resources/Samples"
echo "the unpacked window stored $(wc -l <"$scratch/stored") samples from $share/Samples"
