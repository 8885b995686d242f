# CMake toolchain for 64-bit Windows with Debian's mingw-w64, POSIX-threads variant
# (the default win32 variant has no std::thread). Executables are linked statically,
# so they import only system DLLs.
#
# Use:
#   sudo scripts/build-windows-deps.sh          # once; static deps into build/windows-deps
#   cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   (-DNORVEX_WINDOWS_DEPS=<prefix> or env NORVEX_WINDOWS_DEPS for another deps prefix)
#
# The deps prefix is the find root, so the same find calls as on Debian work:
#   find_package(glfw3 3.3 REQUIRED)    -> glfw
#   find_package(GLEW REQUIRED)         -> GLEW::GLEW (static, carries GLEW_STATIC)
#   find_package(Freetype REQUIRED)     -> Freetype::Freetype
#   find_package(OpenGL REQUIRED)       -> OpenGL::GL (opengl32)
#   find_package(imgui CONFIG REQUIRED) -> imgui::imgui (Debian has only pkg-config:
#                                          pkg_check_modules(imgui IMPORTED_TARGET imgui)
#                                          works here too, via the prefix's imgui.pc)
# imgui headers sit in include/imgui like Debian's libimgui-dev, so <imgui.h>,
# <backends/imgui_impl_glfw.h>, <imgui_freetype.h> and <imgui/imgui.h> all resolve.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NORVEX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NORVEX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NORVEX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NORVEX_MINGW_TRIPLE}-windres)

# Relative to this file so the deps build and the main project agree without
# passing anything; try_compile re-reads this file, hence the platform variable.
if(NOT NORVEX_WINDOWS_DEPS)
  if(DEFINED ENV{NORVEX_WINDOWS_DEPS} AND NOT "$ENV{NORVEX_WINDOWS_DEPS}" STREQUAL "")
    set(NORVEX_WINDOWS_DEPS "$ENV{NORVEX_WINDOWS_DEPS}")
  else()
    set(NORVEX_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps")
  endif()
endif()
get_filename_component(NORVEX_WINDOWS_DEPS "${NORVEX_WINDOWS_DEPS}" ABSOLUTE)
set(NORVEX_WINDOWS_DEPS "${NORVEX_WINDOWS_DEPS}" CACHE PATH "Prefix of the cross-built Windows dependencies")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NORVEX_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH "${NORVEX_WINDOWS_DEPS}" /usr/${NORVEX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Keep pkg-config away from the host's Linux .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${NORVEX_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# No libstdc++/libgcc/libwinpthread DLLs to ship next to the exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
