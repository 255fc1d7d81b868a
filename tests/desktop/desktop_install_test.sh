#!/usr/bin/env bash
# desktop_install_test.sh BUILD_DIR SCRATCH_DIR PLUGIN_SUBDIR SAMPLE_WSQ PLUGIN_TEST
#                         [QT5_PLUGIN_SUBDIR QT5_PLUGIN_TEST LOADER_SUBDIR LOADER_TEST QUERY_LOADERS]
# Installs into a scratch prefix and checks what the desktop sees there: the
# MIME type by name and by content, the desktop entry, the AppStream file,
# the icon and thumbnailers, and the installed Qt plugins and gdk-pixbuf
# loader at work.
set -euo pipefail
build="$1"
scratch="$2"
plugin_subdir="$3"
sample="$4"
plugin_test="$5"
qt5_plugin_subdir="${6:-}"
qt5_plugin_test="${7:-}"
loader_subdir="${8:-}"
loader_test="${9:-}"
query_loaders="${10:-}"
# The desktop's own tools do the checking: without one the test fails rather
# than passing unchecked.
for tool in update-mime-database:shared-mime-info xdg-mime:xdg-utils \
            desktop-file-validate:desktop-file-utils appstreamcli:appstream; do
  command -v "${tool%%:*}" >/dev/null || { echo "${tool%%:*} is missing (Debian package ${tool#*:})"; exit 1; }
done
rm -rf "$scratch"
mkdir -p "$scratch"
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

share="$prefix/share"
for file in mime/packages/whorlview-wsq.xml applications/whorlview.desktop \
            icons/hicolor/scalable/apps/whorlview.svg metainfo/example.tessarine.whorlview.metainfo.xml \
            thumbnailers/whorlview.thumbnailer; do
  [[ -f "$share/$file" ]] || { echo "not installed: share/$file"; exit 1; }
done
plugin_dir="$prefix/$plugin_subdir"
[[ -f "$plugin_dir/imageformats/libqwsq.so" ]] || { echo "not installed: $plugin_subdir/imageformats/libqwsq.so"; exit 1; }

XDG_DATA_DIRS="$share:/usr/share" update-mime-database "$share/mime"
cp "$sample" "$scratch/print.wsq"
cp "$sample" "$scratch/renamed.dat"
# No desktop session: xdg-mime asks the shared-mime-info database (mimetype).
for file in print.wsq renamed.dat; do
  type=$(env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
             XDG_DATA_DIRS="$share:/usr/share" XDG_DATA_HOME="$scratch/data_home" \
             xdg-mime query filetype "$scratch/$file")
  [[ "$type" == "image/x-wsq" ]] || { echo "$file is '$type', not image/x-wsq"; exit 1; }
done

desktop-file-validate "$share/applications/whorlview.desktop"
appstreamcli validate --no-net "$share/metainfo/example.tessarine.whorlview.metainfo.xml"
grep -qx 'Exec=whorlconv --thumbnail %s %i %o' "$share/thumbnailers/whorlview.thumbnailer"

# The installed plugin finds the installed library by itself.
env -u LD_LIBRARY_PATH WHORLVIEW_QT_PLUGIN_DIR="$plugin_dir" "$plugin_test" \
    --gtest_filter='WsqPlugin.ReadsTheLibrarysPixelsSizeResolutionAndComments' >/dev/null

if [[ -n "$qt5_plugin_subdir" ]]; then
  qt5_plugin_dir="$prefix/$qt5_plugin_subdir"
  env -u LD_LIBRARY_PATH WHORLVIEW_QT_PLUGIN_DIR="$qt5_plugin_dir" "$qt5_plugin_test" \
      --gtest_filter='WsqPlugin.ReadsTheLibrarysPixelsSizeResolutionAndComments' >/dev/null
fi
if [[ -n "$loader_subdir" ]]; then
  [[ -f "$share/thumbnailers/whorlview-gdk-pixbuf.thumbnailer" ]] ||
    { echo "not installed: share/thumbnailers/whorlview-gdk-pixbuf.thumbnailer"; exit 1; }
  # A loader cache naming the installed loader alone, as the package's
  # trigger makes one for the system's.
  "$query_loaders" "$prefix/$loader_subdir/libpixbufloader-wsq.so" >"$scratch/loaders.cache"
  grep -q '"image/x-wsq"' "$scratch/loaders.cache" || { echo "the installed loader does not register"; exit 1; }
  env -u LD_LIBRARY_PATH GDK_PIXBUF_MODULE_FILE="$scratch/loaders.cache" XDG_DATA_DIRS="$share:/usr/share" \
      "$loader_test" --gtest_filter='PixbufLoader.ReadsTheLibrarysPixelsAsRgb*' >/dev/null
fi
echo "desktop install checks passed"
