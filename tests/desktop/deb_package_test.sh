#!/usr/bin/env bash
# deb_package_test.sh BUILD_DIR SCRATCH_DIR PLUGIN_SUBDIR
# Builds the Debian packages from the build tree and checks that each holds
# its files and its copyright file and depends on what it needs.
set -euo pipefail
build="$1"
scratch="$2"
plugin_subdir="$3"
rm -rf "$scratch"
mkdir -p "$scratch"
(cd "$build" && cpack -G DEB -B "$scratch" >/dev/null)

package_file() {
  local deb
  deb=$(find "$scratch" -maxdepth 1 -name "$1_*.deb" | head -n 1)
  [[ -n "$deb" ]] || { echo "no $1 package built" >&2; exit 1; }
  echo "$deb"
}

# expect_files PACKAGE FILE... : every FILE is in PACKAGE (a line of
# dpkg-deb --contents ending with it, so that library versions may follow).
expect_files() {
  local deb contents
  deb=$(package_file "$1")
  shift
  contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
  for file in "$@"; do
    grep -Eq -- "^${file}\$" <<<"$contents" || { echo "missing from $(basename "$deb"): $file"; exit 1; }
  done
}

# expect_depends PACKAGE NAME... : the package's Depends names every NAME.
expect_depends() {
  local deb depends
  deb=$(package_file "$1")
  shift
  depends=$(dpkg-deb --field "$deb" Depends)
  for name in "$@"; do
    grep -q -- "$name" <<<"$depends" || { echo "$(basename "$deb"): Depends lacks $name: $depends"; exit 1; }
  done
  echo "$(basename "$deb"): Depends: $depends"
}

expect_files libwhorlkit0 './usr/lib/(.*/)?libwhorlkit\.so\.0'
expect_files libwhorlkit-dev ./usr/include/whorlkit/wk.h ./usr/include/whorlkit.h \
  './usr/lib/(.*/)?libwhorlkit\.so' './usr/lib/(.*/)?libwhorlkit\.a' './usr/lib/(.*/)?pkgconfig/whorlkit\.pc' \
  './usr/lib/(.*/)?cmake/whorlkit/whorlkitConfig\.cmake'
expect_files whorlview ./usr/bin/whorlview ./usr/bin/whorlconv "./usr/$plugin_subdir/imageformats/libqwsq\\.so" \
  ./usr/share/mime/packages/whorlview-wsq\\.xml ./usr/share/applications/whorlview\\.desktop \
  ./usr/share/icons/hicolor/scalable/apps/whorlview\\.svg \
  ./usr/share/metainfo/example\\.tessarine\\.whorlview\\.metainfo\\.xml \
  ./usr/share/thumbnailers/whorlview\\.thumbnailer
packages=(libwhorlkit0 libwhorlkit-dev whorlview)
# The Python package, when this build tree made it.
python_package=false
if [[ -d "$build/python/whorlkit" ]]; then
  python_package=true
  packages+=(python3-whorlkit)
  site=./usr/lib/python3/dist-packages/whorlkit
  expect_files python3-whorlkit "$site/__init__\\.py" "$site/errors\\.py" "$site/pillow\\.py" \
    "$site/transaction\\.py" "$site/_whorlkit\\.cpython-.*\\.so"
fi
for package in "${packages[@]}"; do
  expect_files "$package" "./usr/share/doc/$package/copyright"
done

expect_depends libwhorlkit0 libc6 libstdc++6
expect_depends libwhorlkit-dev libwhorlkit0
expect_depends whorlview libwhorlkit0 libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6
if $python_package; then
  expect_depends python3-whorlkit python3 python3-numpy libc6 libstdc++6
fi
