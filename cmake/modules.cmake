# Helpers that keep module CMakeLists.txt files to a few lines.
#
#   blog_library(NAME platform_error SOURCES error.cpp DEPS fmt::fmt)
#     A static library; headers are included from the repository root
#     ("platform/error/error.h"). A library without SOURCES is header-only.
#
#   blog_test(NAME platform_error_test SOURCES error_test.cpp DEPS platform_error)
#     A GoogleTest executable in bin/, registered with CTest test by test.
#     LABELS and ENVIRONMENT are passed to every discovered test.
#
#   blog_test_library(NAME platform_http_testing SOURCES test_client.cpp
#                     HEADERS test_client.h test_server.h DEPS platform_http)
#     A library for tests only, made like blog_library. No production target may link it
#     (configuring fails, naming the chain of links), and only test code may include its
#     HEADERS (checked with the private headers below).
#
#   blog_private_headers(platform_pg conn.h pool.h wait.h)
#   blog_private_headers(platform_http TESTS request_reader.h router.h)
#     Headers of the calling folder that only the folder's own files may include: the
#     module's sources and the tests beside them. Headers after TESTS may be included by test
#     code anywhere as well (a fuzz target, a benchmark, a test in tests/). Every other header
#     of the folder is public. The call names the folder's target; put it on lines of its own.
#
# Test code is every file under tests/, fuzz/ and bench/, and the SOURCES of blog_test and
# the SOURCES and HEADERS of blog_test_library. Every build checks every #include of the
# repository's C++ files against these rules before anything is compiled
# (cmake/check_includes.cmake); a breach fails the build with one line per include.

set(BLOG_TEST_DIRS tests fuzz bench)

# Records files (relative to the calling folder, or absolute) as test code.
function(_blog_note_test_files)
  foreach(file IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE
               OUTPUT_VARIABLE absolute)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${absolute})
    set_property(GLOBAL APPEND PROPERTY BLOG_TEST_FILES ${relative})
  endforeach()
endfunction()

function(blog_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
    target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
  else()
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

function(blog_test_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;HEADERS;DEPS" ${ARGN})
  blog_library(NAME ${ARG_NAME} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY BLOG_TEST_TARGETS ${ARG_NAME})
  set_property(GLOBAL APPEND PROPERTY BLOG_TEST_LIBRARIES ${ARG_NAME})
  _blog_note_test_files(${ARG_SOURCES} ${ARG_HEADERS})
endfunction()

function(blog_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${ARG_NAME} PRIVATE
    BLOG_SOURCE_DIR="${CMAKE_SOURCE_DIR}" BLOG_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_property(GLOBAL APPEND PROPERTY BLOG_TEST_TARGETS ${ARG_NAME})
  _blog_note_test_files(${ARG_SOURCES})
  set(props "")
  if(ARG_LABELS)
    list(APPEND props LABELS ${ARG_LABELS})
  endif()
  if(ARG_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

function(blog_private_headers target)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "blog_private_headers(${target} ...): no target ${target} in "
                        "${CMAKE_CURRENT_LIST_FILE}")
  endif()
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(kind private)
  foreach(header IN LISTS ARGN)
    if(header STREQUAL "TESTS")
      set(kind tests)
      continue()
    endif()
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "blog_private_headers(${target} ...): no file ${folder}/${header}")
    endif()
    set_property(GLOBAL APPEND PROPERTY BLOG_PRIVATE_HEADERS "${folder}/${header}|${folder}|${target}|${kind}")
  endforeach()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/layout.cmake)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _blog_check_layout)
