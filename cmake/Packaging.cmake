# Debian packages of everything `cmake --install` puts in place, one per
# install component: libwhorlkit0 (the shared library), libwhorlkit-dev
# (headers, static library, pkg-config and CMake files), whorlview-common
# (the image/x-wsq MIME type, which every package that reads WSQ needs),
# whorlview (the programs, the Qt 6 image plugin and the other desktop files),
# qt5-image-formats-plugin-wsq (the Qt 5 image plugin),
# libwhorlkit-gdk-pixbuf (the gdk-pixbuf loader and its thumbnailer entry) and
# python3-whorlkit (the Python package).
# Built from the build tree with `cpack -G DEB`; the dependencies on other
# packages come from dpkg-shlibdeps, those between ours from the components.
# The installed MIME, desktop and icon files are picked up by the triggers of
# shared-mime-info, desktop-file-utils and the icon cache, the loader by
# libgdk-pixbuf's trigger on its loader folder, which rebuilds the loader
# cache, so that no package needs a script for them.
set(CPACK_PACKAGE_NAME whorlview)
set(CPACK_PACKAGE_VENDOR Tessarine)
set(CPACK_PACKAGE_CONTACT "Tessarine <support@tessarine.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "WSQ fingerprint image viewer, converter and codec library")
set(CPACK_PACKAGE_DESCRIPTION
    "Whorlview shows and converts WSQ fingerprint images and many other raster formats.\n"
    "It includes the Whorlkit codec library, the whorlconv command-line converter,\n"
    "a Qt 6 image plugin for WSQ and a thumbnailer.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL library development mimeinfo programs)
if(TARGET qwsq_qt5)
  list(APPEND CPACK_COMPONENTS_ALL qt5plugin)
endif()
if(TARGET pixbufloader-wsq)
  list(APPEND CPACK_COMPONENTS_ALL pixbufloader)
endif()
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libwhorlkit${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libwhorlkit-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME whorlview)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_QT5PLUGIN_PACKAGE_NAME qt5-image-formats-plugin-wsq)
set(CPACK_DEBIAN_QT5PLUGIN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PIXBUFLOADER_PACKAGE_NAME libwhorlkit-gdk-pixbuf)
set(CPACK_DEBIAN_PIXBUFLOADER_PACKAGE_SECTION graphics)
# Its thumbnailer entry takes WSQ over from whorlview's while it is installed.
set(CPACK_DEBIAN_PIXBUFLOADER_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/desktop/gdk-pixbuf-package/preinst ${PROJECT_SOURCE_DIR}/desktop/gdk-pixbuf-package/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_MIMEINFO_PACKAGE_NAME whorlview-common)
set(CPACK_DEBIAN_MIMEINFO_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_MIMEINFO_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_MIMEINFO_PACKAGE_RECOMMENDS "shared-mime-info")
# python3-whorlkit: the Python package, when it is built. Its extension
# holds the library (linked statically), so it needs Python 3 and numpy but
# not libwhorlkit0; Pillow gives it the WSQ plugin.
if(TARGET _whorlkit)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-whorlkit)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # The extension is built for one version of the interpreter.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${WHORLKIT_PYTHON_VERSION}), python3 (<< ${WHORLKIT_PYTHON_VERSION}.99), python3-numpy")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-pil")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The format libraries the library opens on first use are no link
# dependencies, so dpkg-shlibdeps cannot see them: named here for the
# packages that hold the library (versions with every function it binds).
if(WHORLKIT_LOAD_FORMAT_LIBRARIES_AT_RUN_TIME)
  set(whorlkit_loaded_packages
    "libpng16-16, libjpeg62-turbo, libtiff6 (>= 4.5.0), libopenjp2-7 (>= 2.5.0), libgif7")
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "${whorlkit_loaded_packages}")
  if(TARGET _whorlkit)
    string(APPEND CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS ", ${whorlkit_loaded_packages}")
  endif()
endif()
# The plugin needs the library of libwhorlkit0, a dependency of its own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/codec)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils")
# Every package carries the machine-readable copyright file Debian expects
# in its own documentation directory.
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME} COMPONENT ${component})
endforeach()
include(CPack)
cpack_add_component(library DISPLAY_NAME "Whorlkit library"
  DESCRIPTION "The Whorlkit codec library: WSQ, Group 4 fax, ANSI/NIST-ITL transactions and raster formats.")
cpack_add_component(development DISPLAY_NAME "Whorlkit development files" DEPENDS library
  DESCRIPTION "Headers, static library, pkg-config and CMake files for building against Whorlkit.")
cpack_add_component(mimeinfo DISPLAY_NAME "WSQ MIME type"
  DESCRIPTION "The image/x-wsq MIME type of WSQ fingerprint images, by name and by content.")
cpack_add_component(programs DISPLAY_NAME "Whorlview" DEPENDS library mimeinfo
  DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
cpack_add_component(qt5plugin DISPLAY_NAME "WSQ image plugin for Qt 5" DEPENDS library mimeinfo
  DESCRIPTION "Lets every Qt 5 program (Gwenview and the other KDE programs of Debian 12) read and write WSQ fingerprint images.")
cpack_add_component(pixbufloader DISPLAY_NAME "WSQ loader for gdk-pixbuf" DEPENDS library mimeinfo
  DESCRIPTION "Lets every GTK program (image viewers, file choosers, thumbnails) read WSQ fingerprint images.")
cpack_add_component(python DISPLAY_NAME "Whorlkit for Python"
  DESCRIPTION "Whorlkit for Python 3: WSQ images, ANSI/NIST-ITL transactions and raster formats as numpy arrays, and a WSQ plugin for Pillow.")
