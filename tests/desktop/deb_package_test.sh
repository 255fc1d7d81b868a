#!/usr/bin/env bash
# deb_package_test.sh BUILD_DIR SCRATCH_DIR PLUGIN_SUBDIR
# Builds the Debian package from the build tree and checks its files and
# dependencies.
set -euo pipefail
build="$1"
scratch="$2"
plugin_subdir="$3"
rm -rf "$scratch"
mkdir -p "$scratch"
(cd "$build" && cpack -G DEB -B "$scratch" >/dev/null)
deb=$(find "$scratch" -maxdepth 1 -name 'whorlview_*.deb' | head -n 1)
[[ -n "$deb" ]] || { echo "no .deb built"; exit 1; }

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for file in ./usr/bin/whorlview ./usr/bin/whorlconv "./usr/$plugin_subdir/imageformats/libqwsq.so" \
            ./usr/share/mime/packages/whorlview-wsq.xml ./usr/share/applications/whorlview.desktop \
            ./usr/share/icons/hicolor/scalable/apps/whorlview.svg \
            ./usr/share/metainfo/example.tessarine.whorlview.metainfo.xml \
            ./usr/share/thumbnailers/whorlview.thumbnailer ./usr/include/whorlkit/wk.h; do
  grep -qxF "$file" <<<"$contents" || { echo "missing from the package: $file"; exit 1; }
done
grep -q '/libwhorlkit\.so\.0$' <<<"$contents" || { echo "missing from the package: libwhorlkit.so.0"; exit 1; }

depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
  grep -q "$library" <<<"$depends" || { echo "Depends lacks $library: $depends"; exit 1; }
done
echo "$(basename "$deb"): Depends: $depends"
