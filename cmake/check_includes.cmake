# Checks every #include of the files listed in FILES (paths relative to ROOT, one a line)
# against the rules in RULES (written by cmake/layout.cmake):
#   - a header that a module names private (blog_private_headers) is included only by the
#     files of that module's own folder, or, when it is marked TESTS, by test code as well;
#   - production code includes no test code.
# A file belongs to the deepest folder of BLOG_MODULE_DIRS that holds it. An include is
# resolved as the compiler resolves it: a quoted name beside the including file first, then
# from ROOT (the include directory of every module); names found in neither are system
# headers and not checked. Prints one line per breach and fails when there is any.
#
#   cmake -D ROOT=<source dir> -D RULES=<build>/include_rules.cmake
#         -D FILES=<build>/include_check_files.txt -P cmake/check_includes.cmake

cmake_minimum_required(VERSION 3.25)
foreach(variable ROOT RULES FILES)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_includes: -D ${variable}=... is missing")
  endif()
endforeach()
include(${RULES})

set(private_paths "")
foreach(entry IN LISTS BLOG_PRIVATE_HEADERS)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 path)
  list(APPEND private_paths ${path})
  list(GET fields 1 private_dir_${path})
  list(GET fields 2 private_target_${path})
  list(GET fields 3 private_kind_${path})
endforeach()

# The module folder that holds `file`: the longest folder of BLOG_MODULE_DIRS it lies in
# (empty when none does).
function(module_of file out)
  set(best "")
  foreach(dir IN LISTS BLOG_MODULE_DIRS)
    string(LENGTH "${dir}" length)
    string(LENGTH "${best}" best_length)
    if(length GREATER best_length)
      string(FIND "${file}" "${dir}/" at)
      if(at EQUAL 0)
        set(best "${dir}")
      endif()
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

function(is_test_code file out)
  set(result FALSE)
  if(file IN_LIST BLOG_TEST_FILES)
    set(result TRUE)
  else()
    foreach(dir IN LISTS BLOG_TEST_DIRS)
      string(FIND "${file}" "${dir}/" at)
      if(at EQUAL 0)
        set(result TRUE)
      endif()
    endforeach()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The line number of the first line of `file` that is `text`.
function(line_of file text out)
  file(READ "${ROOT}/${file}" content)
  string(FIND "${content}" "${text}" at)
  string(SUBSTRING "${content}" 0 ${at} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks count)
  math(EXPR line "${count} + 1")
  set(${out} ${line} PARENT_SCOPE)
endfunction()

file(STRINGS ${FILES} files)
set(breaches 0)
foreach(file IN LISTS files)
  file(STRINGS "${ROOT}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
  if(NOT includes)
    continue()
  endif()
  module_of("${file}" module)
  is_test_code("${file}" test_code)
  get_filename_component(dir "${file}" DIRECTORY)
  foreach(line IN LISTS includes)
    string(REGEX MATCH "include[ \t]*([<\"])([^>\"]+)[>\"]" matched "${line}")
    set(form "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(form STREQUAL "\"" AND EXISTS "${ROOT}/${dir}/${name}")
      cmake_path(SET target NORMALIZE "${dir}/${name}")
    elseif(EXISTS "${ROOT}/${name}")
      cmake_path(SET target NORMALIZE "${name}")
    else()
      continue()
    endif()
    set(breach "")
    if(target IN_LIST private_paths)
      set(owner_dir "${private_dir_${target}}")
      if(NOT module STREQUAL owner_dir AND
         NOT (test_code AND private_kind_${target} STREQUAL "tests"))
        string(CONCAT breach "${target} is private to ${private_target_${target}} "
                             "(${owner_dir}/CMakeLists.txt): include one of its public headers")
      endif()
    endif()
    if(NOT breach AND NOT test_code)
      is_test_code("${target}" target_is_test)
      if(target_is_test)
        set(breach "${target} is test code; production code may not include it")
      endif()
    endif()
    if(breach)
      line_of("${file}" "${line}" number)
      message(NOTICE "${file}:${number}: error: ${breach}")
      math(EXPR breaches "${breaches} + 1")
    endif()
  endforeach()
endforeach()

if(breaches GREATER 0)
  message(FATAL_ERROR "${breaches} include(s) break the modules' header rules "
                      "(cmake/modules.cmake: blog_private_headers, blog_test_library)")
endif()
