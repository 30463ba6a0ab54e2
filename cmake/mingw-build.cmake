# The Windows build: vellium.scr from the subsystems over the real Windows API (MinGW-w64's
# <windows.h>, <ddraw.h>, <scrnsave.h> and libscrnsave.a), with our own services in their Windows
# forms (platform/win32/), the resources through windres, and the tests that run it under Wine.
# Included from CMakeLists.txt when CMAKE_SYSTEM_NAME is Windows.
enable_language(RC)

add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
# Warnings are errors here always: this build has no users who could not fix them.
set(VELLIUM_WIN32_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers -Werror)

# The resources: the dialog template and the string table come from the same text files the Linux
# build embeds, turned into resource statements at build time, so the two never drift apart.
set(VELLIUM_RC_GENERATED ${CMAKE_BINARY_DIR}/generated/rc)
add_custom_command(
  OUTPUT ${VELLIUM_RC_GENERATED}/dialog2003.rc ${VELLIUM_RC_GENERATED}/strings.rc
  COMMAND ${CMAKE_COMMAND} -DDIALOG=${CMAKE_SOURCE_DIR}/resources/dialog2003.txt
          -DSTRINGS=${CMAKE_SOURCE_DIR}/resources/strings.txt -DOUT=${VELLIUM_RC_GENERATED}
          -P ${CMAKE_SOURCE_DIR}/cmake/mingw-rc.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/dialog2003.txt ${CMAKE_SOURCE_DIR}/resources/strings.txt
          ${CMAKE_SOURCE_DIR}/cmake/mingw-rc.cmake
  COMMENT "Resource statements from dialog2003.txt and strings.txt"
  VERBATIM)
file(GLOB VELLIUM_RC_BITMAPS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.bmp)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/resources/vellium.rc
  PROPERTIES OBJECT_DEPENDS
             "${VELLIUM_RC_GENERATED}/dialog2003.rc;${VELLIUM_RC_GENERATED}/strings.rc;${VELLIUM_RC_BITMAPS};${CMAKE_SOURCE_DIR}/resources/vellium.ico")

file(GLOB_RECURSE VELLIUM_WIN32_SOURCES CONFIGURE_DEPENDS
     base/*.cpp playback/*.cpp surfaces/*.cpp library/*.cpp state/*.cpp host/*.cpp config/*.cpp
     platform/win32/*.cpp)
# Left out: the PNG writer (tools and tests only) and the run entry with its reset of everything,
# which drive the saver on the headless screen.
list(FILTER VELLIUM_WIN32_SOURCES EXCLUDE REGEX "/base/Png\\.cpp$|/host/(Run|ResetAll)\\.cpp$")
# The packed bitmap's layout is plain code over the Windows structures: the preview reads with it.
list(APPEND VELLIUM_WIN32_SOURCES ${CMAKE_SOURCE_DIR}/platform/graphics/Dib.cpp)

add_executable(vellium_scr WIN32 ${VELLIUM_WIN32_SOURCES} ${CMAKE_SOURCE_DIR}/resources/vellium.rc)
set_target_properties(vellium_scr PROPERTIES OUTPUT_NAME vellium SUFFIX .scr)
# The Windows forms of the platform headers come first, so that every "platform/..." include of a
# subsystem resolves to them.
target_include_directories(vellium_scr PRIVATE ${CMAKE_SOURCE_DIR}/platform/win32/include
                                               ${CMAKE_SOURCE_DIR} ${VELLIUM_RC_GENERATED}
                                               ${CMAKE_SOURCE_DIR}/resources)
target_compile_definitions(vellium_scr PRIVATE NOMINMAX WIN32_LEAN_AND_MEAN)
target_compile_options(vellium_scr PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VELLIUM_WIN32_WARNINGS}>)
# One file to copy: the C and C++ runtimes are linked in.
target_link_options(vellium_scr PRIVATE -static -static-libgcc -static-libstdc++)
target_link_libraries(vellium_scr PRIVATE scrnsave ddraw dxguid comctl32 shell32 gdi32 user32)

option(VELLIUM_BUILD_TESTS "Build the tests" ON)
if(VELLIUM_BUILD_TESTS)
  enable_testing()
  # A window of another program for the preview role (/p HWND), as the settings' pane is.
  add_executable(previewhost ${CMAKE_SOURCE_DIR}/tests/wine/PreviewHost.cpp)
  target_compile_definitions(previewhost PRIVATE NOMINMAX WIN32_LEAN_AND_MEAN)
  target_compile_options(previewhost PRIVATE ${VELLIUM_WIN32_WARNINGS})
  target_link_options(previewhost PRIVATE -static)
  # The Linux build whose rdr renders the drawing the full-screen test compares with.
  set(VELLIUM_LINUX_BUILD ${CMAKE_SOURCE_DIR}/build CACHE PATH "The Linux build with rdr")
  file(GLOB VELLIUM_WINE_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/wine/*.sh)
  list(FILTER VELLIUM_WINE_SCRIPTS EXCLUDE REGEX "/lib\\.sh$")
  # One prefix for the run (prefix.sh, wineboot once), removed at the end (cleanup.sh); the tests
  # share it one after another.
  foreach(script ${VELLIUM_WINE_SCRIPTS})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME wine_${name} COMMAND ${script} ${CMAKE_BINARY_DIR} ${VELLIUM_LINUX_BUILD})
    set_tests_properties(wine_${name} PROPERTIES LABELS wine SKIP_RETURN_CODE 77 TIMEOUT 150
                                                 RESOURCE_LOCK wineprefix)
    if(name STREQUAL "prefix")
      set_tests_properties(wine_${name} PROPERTIES FIXTURES_SETUP wineprefix)
    elseif(name STREQUAL "cleanup")
      set_tests_properties(wine_${name} PROPERTIES FIXTURES_CLEANUP wineprefix)
    else()
      set_tests_properties(wine_${name} PROPERTIES FIXTURES_REQUIRED wineprefix)
    endif()
  endforeach()
endif()
