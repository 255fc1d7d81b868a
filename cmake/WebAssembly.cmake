# Included after project() by the WebAssembly build (web/build_web.sh).
# emscripten links no shared libraries and turns the shared Whorlkit target
# into a second static one writing the same file as whorlkit_static; marking
# shared libraries as supported keeps the two targets' files apart. Only
# whorlkit_static is built for the web.
set_property(GLOBAL PROPERTY TARGET_SUPPORTS_SHARED_LIBS TRUE)
