# The Wine desktop harness (wine_desktop.cpp) as a library, for the Wine tests
# and the benchmarks alike: Windows programs from the mingw build, Wine in the
# prefix given (the tests' shared one unless the caller names another).
#   norvex_add_wine_desktop(<prefix>)
function(norvex_add_wine_desktop prefix)
  if(TARGET norvex_wine_desktop)
    return()
  endif()
  set(NORVEX_WINDOWS_BUILD_DIR ${PROJECT_SOURCE_DIR}/build/mingw
      CACHE PATH "Build tree of the mingw preset, which holds norvex.exe and the Wine test programs")
  find_package(GTest REQUIRED)
  add_library(norvex_wine_desktop STATIC ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/wine_desktop.cpp)
  # A panel that does not show is a test failure, with what was seen.
  target_link_libraries(norvex_wine_desktop PUBLIC norvex_test_support GTest::gtest)
  target_compile_definitions(norvex_wine_desktop PRIVATE
    NORVEX_WINDOWS_BUILD="${NORVEX_WINDOWS_BUILD_DIR}"
    NORVEX_WINE_PREFIX="${prefix}")
endfunction()
