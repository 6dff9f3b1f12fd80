# Compiler settings shared by every Korvane target.

if(KORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KORVANE_FUZZ needs clang (configure with CMAKE_CXX_COMPILER=clang++-14)")
  endif()
  # Every library is instrumented for coverage; the fuzz targets add the libFuzzer main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Warnings for our own code; third-party headers come in as system headers.
function(korvane_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual -Wold-style-cast
    -Wshadow -Wcast-align -Wformat=2 -Wimplicit-fallthrough)
  if(KORVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The .cpp files of the calling folder, less the ones named after EXCLUDE (a program's main,
# say). Every folder finds its sources this way, so that a new file needs no CMake edit.
function(korvane_folder_sources out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "EXCLUDE")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded IN LISTS arg_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# A static library of one source folder.
# Every program of a build lies in this one folder, as the package installs them side by
# side: the client and the tray notifier start each other from their own folder, the service
# finds the mail program and the shutdown helper beside itself. Test binaries stay in the
# folders of their sources.
set(KORVANE_PROGRAM_DIR ${CMAKE_BINARY_DIR}/bin)

# A program of the system (not a test or benchmark): warnings on, built into the programs'
# folder.
function(korvane_program target)
  korvane_warnings(${target})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KORVANE_PROGRAM_DIR})
endfunction()

function(korvane_library name)
  add_library(${name} STATIC ${ARGN})
  korvane_warnings(${name})
endfunction()

# A desktop program: its windows and forms (the .cpp, .ui and .qrc files of the calling
# folder, less main.cpp) as library `library`, linked publicly to the rest of the arguments so
# that tests reach them, and `program`, a thin main over it and the project's images.
function(korvane_desktop_program library program)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  korvane_library(${library} ${sources})
  set_target_properties(${library} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  target_include_directories(${library} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${library} PUBLIC ${ARGN})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
    add_executable(${program} main.cpp)
    korvane_program(${program})
    target_link_libraries(${program} PRIVATE ${library} korvane_images)
  endif()
endfunction()

# Seconds one test may run before ctest fails it: a hung test fails fast instead of holding
# the whole run. The flood tests get longer.
set(KORVANE_TEST_TIMEOUT 120)
set(KORVANE_FLOOD_TEST_TIMEOUT 300)

# A GoogleTest binary whose tests ctest lists one by one.
function(korvane_test name)
  add_executable(${name} ${ARGN})
  korvane_warnings(${name})
  target_link_libraries(${name} PRIVATE GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${KORVANE_TEST_TIMEOUT})
endfunction()

# A GoogleTest binary of Qt widget tests: one QApplication for the binary, on the offscreen
# platform (set for ctest and for the test listing alike).
function(korvane_qt_test name)
  add_executable(${name} ${ARGN})
  korvane_warnings(${name})
  target_link_libraries(${name} PRIVATE test_qtmain GTest::gmock GTest::gtest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                                  TIMEOUT ${KORVANE_TEST_TIMEOUT})
endfunction()
