# The checks of the repository's layout that modules.cmake describes, run once every module
# folder has been read (modules.cmake defers _blog_check_layout to the end of the top folder):
#   - no production target links a test-only library (a configure error);
#   - no file includes another module's private header, and no production file includes test
#     code (the target blog_include_check, which every compiled target waits for).

set(_BLOG_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Every target defined in `dir` and the folders below it.
function(_blog_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _blog_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# True in `out` when `target` is test code: a blog_test, a blog_test_library or a target
# defined under one of BLOG_TEST_DIRS.
function(_blog_is_test_target target out)
  get_property(test_targets GLOBAL PROPERTY BLOG_TEST_TARGETS)
  set(result FALSE)
  if(target IN_LIST test_targets)
    set(result TRUE)
  else()
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${dir})
    foreach(test_dir IN LISTS BLOG_TEST_DIRS)
      if(relative STREQUAL test_dir OR relative MATCHES "^${test_dir}/")
        set(result TRUE)
      endif()
    endforeach()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Fails configuring when production target `target` reaches a test-only library (or
# GoogleTest) through its links, naming the chain.
function(_blog_check_links target)
  get_property(test_libraries GLOBAL PROPERTY BLOG_TEST_LIBRARIES)
  list(APPEND test_libraries GTest::gtest GTest::gmock GTest::gtest_main GTest::gmock_main)
  set(queue ${target})
  set(seen ${target})
  set(via_${target} ${target})
  while(queue)
    list(POP_FRONT queue current)
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(NOT TARGET ${link} OR link IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${link})
      set(via_${link} "${via_${current}} -> ${link}")
      if(link IN_LIST test_libraries)
        message(FATAL_ERROR "production target ${target} links the test-only library ${link} "
                            "(${via_${link}}); link it from tests only")
      endif()
      list(APPEND queue ${link})
    endforeach()
  endwhile()
endfunction()

function(_blog_check_layout)
  _blog_targets_below(${CMAKE_SOURCE_DIR} targets)
  set(compiled "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|EXECUTABLE|INTERFACE_LIBRARY)$")
      continue()
    endif()
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND compiled ${target})
    endif()
    _blog_is_test_target(${target} is_test)
    if(NOT is_test)
      _blog_check_links(${target})
    endif()
  endforeach()

  # The files the include check reads, and the folders that make a module each.
  set(roots platform internal cmd ${BLOG_TEST_DIRS})
  set(patterns "")
  set(list_patterns "")
  foreach(root IN LISTS roots)
    foreach(extension IN ITEMS h hpp cpp cc)
      list(APPEND patterns ${CMAKE_SOURCE_DIR}/${root}/*.${extension})
    endforeach()
    list(APPEND list_patterns ${CMAKE_SOURCE_DIR}/${root}/CMakeLists.txt
         ${CMAKE_SOURCE_DIR}/${root}/*/CMakeLists.txt)
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS LIST_DIRECTORIES false
       RELATIVE ${CMAKE_SOURCE_DIR} ${patterns})
  file(GLOB_RECURSE module_lists LIST_DIRECTORIES false RELATIVE ${CMAKE_SOURCE_DIR}
       ${list_patterns})
  list(FILTER sources EXCLUDE REGEX "/node_modules/")
  list(SORT sources)
  set(module_dirs "")
  foreach(list_file IN LISTS module_lists)
    get_filename_component(dir ${list_file} DIRECTORY)
    list(APPEND module_dirs ${dir})
  endforeach()
  list(REMOVE_DUPLICATES module_dirs)

  get_property(private GLOBAL PROPERTY BLOG_PRIVATE_HEADERS)
  get_property(test_files GLOBAL PROPERTY BLOG_TEST_FILES)
  set(rules ${CMAKE_BINARY_DIR}/include_rules.cmake)
  file(CONFIGURE OUTPUT ${rules} CONTENT [[
# Written by cmake/layout.cmake: the include rules of this source tree.
set(BLOG_MODULE_DIRS "@module_dirs@")
set(BLOG_TEST_DIRS "@BLOG_TEST_DIRS@")
set(BLOG_TEST_FILES "@test_files@")
set(BLOG_PRIVATE_HEADERS "@private@")
]] @ONLY)
  set(files ${CMAKE_BINARY_DIR}/include_check_files.txt)
  list(JOIN sources "\n" lines)
  file(CONFIGURE OUTPUT ${files} CONTENT "@lines@\n" @ONLY)

  set(stamp ${CMAKE_BINARY_DIR}/include_check.stamp)
  list(TRANSFORM sources PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE inputs)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -D ROOT=${CMAKE_SOURCE_DIR} -D RULES=${rules} -D FILES=${files}
            -P ${_BLOG_CMAKE_DIR}/check_includes.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${inputs} ${rules} ${files} ${_BLOG_CMAKE_DIR}/check_includes.cmake
    COMMENT "Checking the includes against the modules' private headers"
    VERBATIM)
  add_custom_target(blog_include_check ALL DEPENDS ${stamp})
  foreach(target IN LISTS compiled)
    add_dependencies(${target} blog_include_check)
  endforeach()
endfunction()
