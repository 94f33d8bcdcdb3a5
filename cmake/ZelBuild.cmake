# Flavour detection, compiler settings and the test helpers shared by every folder.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(WIN32)
  set(ZEL_WINDOWS ON)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(ZEL_FLAVOUR win64)
  else()
    set(ZEL_FLAVOUR win32)
  endif()
else()
  set(ZEL_WINDOWS OFF)
  set(ZEL_FLAVOUR native)
endif()

# Tests run natively and under wine64; the i686 build cannot run here, so it only has checks.
if(ZEL_FLAVOUR STREQUAL "win32")
  set(ZEL_RUN_TESTS OFF)
else()
  set(ZEL_RUN_TESTS ON)
endif()

option(ZEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ZEL_FUZZ "Build the libFuzzer targets (clang)" OFF)
option(ZEL_BENCHMARKS "Build the benchmarks" OFF)

add_compile_options(-Wall -Wextra -Werror)
if(ZEL_WINDOWS)
  # No mingw runtime DLL may be needed beside a program.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
endif()
if(ZEL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ZEL_FLAVOUR STREQUAL "win64")
  set(ZEL_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix of the win64 tests")
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tools/wine-run.sh;${ZEL_WINEPREFIX}")
endif()

enable_testing()
include(GoogleTest)

# zel_test(NAME SOURCES src... [LIBS lib...] [LOCK resource])
# A GoogleTest program, run natively or under Wine; tests are discovered when ctest runs.
# LOCK names a resource that the program's tests share with each other (a named
# system object, say): ctest never runs two tests holding the same lock at once.
function(zel_test name)
  if(NOT ZEL_RUN_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  set(props PROPERTIES ENVIRONMENT "ZEL_BUILD_DIR=${CMAKE_BINARY_DIR}")
  if(ZEL_WINDOWS)
    list(APPEND props FIXTURES_REQUIRED wine)
  endif()
  if(ARG_LOCK)
    list(APPEND props RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} ${props})
endfunction()

# zel_check_pe(TARGET [EXPORTS file] [IMPORTS file]) - checks of a Windows binary that need
# no running: no mingw runtime DLL imported, (with EXPORTS) exactly the listed export names,
# (with IMPORTS) no imported library the list does not name. ZEL_KNOWN_DLLS is the list of
# the product's programs and libraries.
set(ZEL_KNOWN_DLLS ${CMAKE_SOURCE_DIR}/tools/known-dlls.txt)
function(zel_check_pe target)
  if(NOT ZEL_WINDOWS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "EXPORTS;IMPORTS" "" ${ARGN})
  set(cmd ${CMAKE_SOURCE_DIR}/tools/check-pe.sh ${ZEL_OBJDUMP} $<TARGET_FILE:${target}>)
  if(ARG_EXPORTS)
    list(APPEND cmd --exports ${ARG_EXPORTS})
  endif()
  if(ARG_IMPORTS)
    list(APPEND cmd --imports ${ARG_IMPORTS})
  endif()
  add_test(NAME check_pe.${target} COMMAND ${cmd})
  set_tests_properties(check_pe.${target} PROPERTIES LABELS check)
endfunction()

# zel_fuzzer(NAME SOURCES src... [LIBS lib...]) - a libFuzzer target (preset "fuzz" only).
# Run it by hand, e.g. build/fuzz/.../NAME -max_total_time=600 corpus-folder
function(zel_fuzzer name)
  if(NOT ZEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
