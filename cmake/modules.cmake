# Helpers that keep module CMakeLists.txt files to a few lines.
#
#   blog_library(NAME platform_error SOURCES error.cpp DEPS fmt::fmt)
#     A static library; headers are included from the repository root
#     ("platform/error/error.h"). A library without SOURCES is header-only.
#
#   blog_test(NAME platform_error_test SOURCES error_test.cpp DEPS platform_error)
#     A GoogleTest executable in bin/, registered with CTest test by test.
#     LABELS and ENVIRONMENT are passed to every discovered test.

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

function(blog_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${ARG_NAME} PRIVATE
    BLOG_SOURCE_DIR="${CMAKE_SOURCE_DIR}" BLOG_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(props "")
  if(ARG_LABELS)
    list(APPEND props LABELS ${ARG_LABELS})
  endif()
  if(ARG_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
