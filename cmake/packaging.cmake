# Installing like a desktop application (program, menu entry, hicolor icons)
# and the Debian package made from that install with CPack.
#   cmake --install build/default --prefix /usr/local
#   cpack --config build/default/CPackConfig.cmake -B build/default/package
if(NOT TARGET norvex)
  return()
endif()

include(GNUInstallDirs)
install(TARGETS norvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/norvex.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size ${NORVEX_DESKTOP_ICON_SIZES})
    install(FILES ${NORVEX_ICON_DIR}/norvex-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME norvex.png)
  endforeach()
endif()

set(NORVEX_PACKAGE_MAINTAINER "Norvex maintainers <maintainers@norvex.invalid>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME norvex)
set(CPACK_PACKAGE_VENDOR "Norvex")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Clicks the left mouse button for you while you hold it")
set(CPACK_PACKAGE_DESCRIPTION
    "A small desktop utility that, while switched on and while the left mouse button is held,\n"
    "sends the foreground window a stream of left clicks in a recorded, irregular rhythm.\n"
    "It shows nothing until the Insert key is pressed; a toggle key switches it on and off.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NORVEX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the program links decide the dependencies (libglfw3,
# libglew2.2, libx11-6, libpulse0, ...), as a Debian build would.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
