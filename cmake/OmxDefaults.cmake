# One place for the settings every target of ours shares.

# The vptr check is off: it misreads objects of Qt, which is not built with it (QDebug's stream
# in an inline operator was taken for a wrong type).
if(OMX_SANITIZE)
  set(OMX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_compile_options(${OMX_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
  add_library(omx_sanitizer_options OBJECT ${CMAKE_SOURCE_DIR}/cmake/SanitizerOptions.c)
  link_libraries(omx_sanitizer_options)
endif()
# Fuzzing: every target carries the coverage instrumentation, so a fuzzer sees into the code
# under test and not only into its own entry point; the entry points alone link libFuzzer's
# main (tests/fuzz), every other program links its runtime without it.
if(OMX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "OMX_FUZZ needs clang: CC=clang CXX=clang++ cmake -DOMX_FUZZ=ON ...")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()
if(OMX_TSAN)
  set(OMX_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${OMX_SANITIZER_FLAGS})
  add_link_options(-fsanitize=thread)
endif()
# A sanitizer build is for finding faults, not for speed: -O1 keeps the reports exact and
# compiles in half the time of -O2, and line tables (-g1) are all a report's stack needs. The
# tests' own code (more than half of the build) takes -O0 there, a third cheaper, and ASan
# without UBSan: UBSan's checks cost another third of a test file's compile time, spent on the
# inline code of Qt and GoogleTest; the code under test keeps -O1 and both sanitizers. The
# thread-sanitizer sub-build of the test run sets OMX_SANITIZE_OPT to -O0: it builds a third of
# the tree to run two short tests.
set(OMX_SANITIZE_OPT -O1 CACHE STRING "Optimisation of a sanitizer build")
set(OMX_TEST_COMPILE_OPTIONS "")
if(OMX_SANITIZE OR OMX_TSAN)
  foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${OMX_SANITIZE_OPT} -g1 -DNDEBUG")
  endforeach()
  set(OMX_TEST_COMPILE_OPTIONS -O0)
  if(OMX_SANITIZE)
    list(APPEND OMX_TEST_COMPILE_OPTIONS -fno-sanitize=undefined)
  endif()
endif()

# mold links the many test programs in a fraction of ld's time; ld stays where it is missing.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=mold OMX_HAVE_MOLD)
if(OMX_HAVE_MOLD)
  add_link_options(-fuse-ld=mold)
endif()
# A program records only the libraries it calls: every one recorded is one more the dynamic
# loader maps and relocates before main, which the host's start-up pays for.
add_link_options(LINKER:--as-needed)

# Warnings, Qt keyword hygiene (GLib headers use `signals`), and -Werror when asked.
function(omx_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(OMX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER)
  target_compile_definitions(${target} PRIVATE OMX_VERSION="${PROJECT_VERSION}"
    OMX_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} OMX_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    OMX_VERSION_PATCH=${PROJECT_VERSION_PATCH})
endfunction()

# Test programs live apart from the program folder: they find the media module by its path.
set(OMX_TEST_MEDIA_ENV "OMX_MEDIA_MODULE=$<TARGET_FILE:omx_media_module>")

# Test sources spend most of their compile time parsing the same headers, above all the
# generated wire schemas (Communal.pb.h alone is 2 MB). One precompiled header, built once
# (tests/CMakeLists.txt) and taken by every test program, saves a third of each test file.
# GCC only: a clang header must match every flag of its user. Not in the thread-sanitizer
# sub-build, which compiles too few test files to earn it back.
option(OMX_TEST_PCH "Share one precompiled header among the test programs" ON)
function(omx_use_test_pch target)
  if(TARGET omx_test_pch)
    # A header is taken only by code built as it was: Qt asks its users for -fPIC, and the
    # media libraries' flags define _REENTRANT, which the standard library's headers test.
    target_compile_options(${target} PRIVATE -fPIC)
    target_compile_definitions(${target} PRIVATE _REENTRANT)
    target_precompile_headers(${target} REUSE_FROM omx_test_pch)
  endif()
endfunction()

# Each test program runs from a program folder of its own: the code leaves files in its
# program folder (a rendered picture's "tmp_small.jpg") and CTest runs the programs side by
# side, so one program's render must not land in the folder another is checking.
# build/tests/<name> links to the program, the path to run it by.
function(omx_test_program_folder target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/programs/${target})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E rm -f ${CMAKE_BINARY_DIR}/tests/${target}
    COMMAND ${CMAKE_COMMAND} -E create_symlink programs/${target}/${target} ${CMAKE_BINARY_DIR}/tests/${target}
    VERBATIM)
endfunction()

# A GoogleTest executable registered with CTest under the given labels.
#   omx_add_test(NAME name SOURCES a.cpp ... LIBS lib ... LABELS unit ... [ENV K=V ...] [TIMEOUT s])
function(omx_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  omx_target_defaults(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_options(${T_NAME} PRIVATE ${OMX_TEST_COMPILE_OPTIONS})
  omx_use_test_pch(${T_NAME})
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  omx_test_program_folder(${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${OMX_TEST_MEDIA_ENV};${T_ENV}")
endfunction()

# A GoogleTest executable that needs a real X server: it runs on a private Xvfb.
#   omx_add_x11_test(NAME name SOURCES ... LIBS ... [LABELS extra...] [SCREEN WxHxD])
function(omx_add_x11_test)
  cmake_parse_arguments(T "" "NAME;SCREEN;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  omx_target_defaults(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_options(${T_NAME} PRIVATE ${OMX_TEST_COMPILE_OPTIONS})
  omx_use_test_pch(${T_NAME})
  omx_test_program_folder(${T_NAME})
  if(NOT T_SCREEN)
    set(T_SCREEN 1280x1024x24)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_test(NAME ${T_NAME}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/xvfb-test --screen ${T_SCREEN} $<TARGET_FILE:${T_NAME}>)
  set_tests_properties(${T_NAME} PROPERTIES LABELS "x11;${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;${OMX_TEST_MEDIA_ENV};${T_ENV}")
endfunction()

# A C++ program that writes what a Python peer then checks: CTest runs
#   python3 SCRIPT <writer>
# with the generated schema modules on PYTHONPATH.
#   omx_add_peer_test(NAME test WRITER target SOURCES ... LIBS ... SCRIPT file.py [LABELS ...])
function(omx_add_peer_test)
  cmake_parse_arguments(T "" "NAME;WRITER;SCRIPT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_WRITER} ${T_SOURCES})
  omx_target_defaults(${T_WRITER})
  target_link_libraries(${T_WRITER} PRIVATE ${T_LIBS})
  set_target_properties(${T_WRITER} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(${T_WRITER} omx_proto_py)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${Python3_EXECUTABLE} ${T_SCRIPT} $<TARGET_FILE:${T_WRITER}>)
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PYTHONPATH=${OMX_PYTHON_PROTO_DIR}")
endfunction()
