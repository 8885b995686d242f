# Installing like a desktop application (program, menu entry, hicolor icons, manual
# page, copyright and changelog) and the Debian package made from that install with
# CPack, which lintian passes without errors or warnings.
#   cmake --install build/default --prefix /usr/local
#   cpack --config build/default/CPackConfig.cmake -B build/default/package
# The Windows zip is packed by scripts/build-windows.sh.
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

  # Debian wants the manual page and the changelog gzipped, without a time stamp
  # (-n), so the package comes out the same from the same tree.
  find_program(NORVEX_GZIP gzip REQUIRED)
  set(doc_build_dir ${CMAKE_BINARY_DIR}/packaging)
  set(gzipped)
  foreach(file norvex.1 changelog)
    add_custom_command(OUTPUT ${doc_build_dir}/${file}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/${file} ${doc_build_dir}/${file}
      COMMAND ${NORVEX_GZIP} -9nf ${doc_build_dir}/${file}
      DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${file}
      VERBATIM)
    list(APPEND gzipped ${doc_build_dir}/${file}.gz)
  endforeach()
  add_custom_target(norvex_package_docs ALL DEPENDS ${gzipped})
  install(FILES ${doc_build_dir}/norvex.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${doc_build_dir}/changelog.gz
                ${PROJECT_SOURCE_DIR}/packaging/copyright
                ${PROJECT_SOURCE_DIR}/LICENSE
                ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt
          DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # The changelog's newest entry names the version being packaged.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
  if(NOT changelog_top MATCHES "^norvex \\(${PROJECT_VERSION}\\) ")
    message(WARNING "packaging/changelog has no entry for ${PROJECT_VERSION} on top")
  endif()
endif()

set(NORVEX_PACKAGE_MAINTAINER "Norvex maintainers <maintainers@norvex.invalid>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME norvex)
set(CPACK_PACKAGE_VENDOR "Norvex")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "clicks the left mouse button for you while you hold it")
# One string: a list of lines would reach the control file joined with ";".
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "A small desktop utility for a block-building game. While it is switched\n"
  "on and the left mouse button is held over the game's window, it sends\n"
  "that window a stream of left clicks in a built-in, irregular rhythm.\n"
  "It shows nothing until the Insert key is pressed; a toggle key switches\n"
  "it on and off.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NORVEX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the program links decide the dependencies (libglfw3,
# libglew2.2, libx11-6, ...), as a Debian build would.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so not found by shlibdeps; the package keeps its sound
# and its StatusNotifierItem tray (sd-bus).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpulse0, libsystemd0")
include(CPack)
