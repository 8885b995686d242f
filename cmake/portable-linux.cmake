# Toolchain file of the portable Linux program (preset "portable", made by
# scripts/build-portable.sh on Debian 12): the same find calls as the Debian build,
# answered from the prefix of scripts/build-portable-deps.sh, whose GLFW (X11 only),
# GLEW, FreeType, Dear ImGui and libxkbcommon are static libraries. libstdc++ and
# libgcc are linked in as well, so the program needs of the system only libc, libm,
# libX11 and its extensions, libGL and, loaded when the sound first plays, the sound
# library.
if(NOT NORVEX_PORTABLE_DEPS)
  set(NORVEX_PORTABLE_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/portable-deps")
endif()
get_filename_component(NORVEX_PORTABLE_DEPS "${NORVEX_PORTABLE_DEPS}" ABSOLUTE)
set(NORVEX_PORTABLE_DEPS "${NORVEX_PORTABLE_DEPS}" CACHE PATH "Prefix of the portable build's static libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NORVEX_PORTABLE_DEPS)

# The prefix is searched first; the system's X11, XInput and sound headers after it.
list(PREPEND CMAKE_PREFIX_PATH "${NORVEX_PORTABLE_DEPS}")
set(ENV{PKG_CONFIG_PATH} "${NORVEX_PORTABLE_DEPS}/lib/pkgconfig")
# libGL.so.1 is on every desktop; glvnd's libOpenGL.so.0 is not.
set(OpenGL_GL_PREFERENCE LEGACY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -Wl,--as-needed")
