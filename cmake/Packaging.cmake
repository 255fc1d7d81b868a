# A Debian package of everything `cmake --install` puts in place: the
# programs, the library with its headers and development files, the Qt image
# plugin and the desktop files. Built from the build tree with `cpack -G DEB`;
# the dependencies come from dpkg-shlibdeps. The installed MIME, desktop and
# icon files are picked up by the triggers of shared-mime-info,
# desktop-file-utils and the icon cache.
set(CPACK_PACKAGE_NAME whorlview)
set(CPACK_PACKAGE_VENDOR Tessarine)
set(CPACK_PACKAGE_CONTACT "Tessarine <support@tessarine.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "WSQ fingerprint image viewer, converter and codec library")
set(CPACK_PACKAGE_DESCRIPTION
    "Whorlview shows and converts WSQ fingerprint images and many other raster formats.\n"
    "It includes the Whorlkit codec library, the whorlconv command-line converter,\n"
    "a Qt image plugin for WSQ, the image/x-wsq MIME type and a thumbnailer.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The plugin needs the library this same package installs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/codec)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils")
include(CPack)
