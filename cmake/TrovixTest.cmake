# Helpers that turn Qt Test sources into executables registered with CTest.
#
# Every suite (one tst_*.cpp with its QTEST_MAIN) keeps a CTest test of its own, run in a process
# of its own, but suites are linked into one executable per group (the first folder under tests/,
# "app" for the files at its top): a sanitizer link of the whole application costs far more than
# compiling a suite, so a few large executables build much faster than one per suite.
# `<group executable> <suite name> [Qt Test arguments]` runs one suite; `--list` lists them.
# tests/support/suite_registry.h turns QTEST_MAIN and QTEST_GUILESS_MAIN into a registration of
# the suite under its CTest name.

set(TROVIX_TEST_ROOT ${CMAKE_SOURCE_DIR}/tests)
set(TROVIX_SCRIPTS ${CMAKE_SOURCE_DIR}/scripts)

option(TROVIX_TEST_PCH "Precompile the Qt, QCoro and standard headers of the test suites" ON)
# Suites of a group are compiled a few at a time in one translation unit: the Qt and QCoro
# templates that they all use are then instantiated and compiled once per batch, not per suite.
# A suite therefore keeps its helpers in an anonymous namespace under names no other suite of
# its folder uses. Which suites share a batch depends only on their number and order, so the
# rule is checked for all suites of a group at once: before the group executable is linked, one
# translation unit holding every suite of the group is checked by the compiler (syntax only),
# and a name two suites use fails the build.
option(TROVIX_TEST_UNITY "Compile the suites of a group in batches (unity build)" ON)
set(TROVIX_TEST_UNITY_BATCH 8 CACHE STRING "Suites per translation unit of a unity build")

# trovix_add_test(NAME <ctest name> SOURCES <files...> [TZ_BERLIN] [SERIAL_SHIM] [KEYRING]
#                 [TIMEOUT <s>] [LIBS <targets...>] [LOCKS <resource names...>] [GROUP <group>])
# Collects one suite; trovix_finish_tests() builds the group executables and registers the tests.
function(trovix_add_test)
  cmake_parse_arguments(T "TZ_BERLIN;SERIAL_SHIM;KEYRING" "NAME;TIMEOUT;GROUP" "SOURCES;LIBS;LOCKS" ${ARGN})
  if(NOT T_GROUP)
    string(REGEX MATCH "^[^/]+/" first "${T_NAME}")
    if(first)
      string(REPLACE "/" "" T_GROUP "${first}")
    else()
      set(T_GROUP app)
    endif()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # The suite's first source registers it (suite_registry.h) under this name, which the group
  # executable finds in the table that trovix_finish_tests writes from these entries.
  list(GET T_SOURCES 0 suite_source)
  file(RELATIVE_PATH suite_path ${TROVIX_TEST_ROOT} ${suite_source})
  set_property(GLOBAL APPEND PROPERTY TROVIX_TEST_GROUP_${T_GROUP}_NAMES "${suite_path}|${T_NAME}")

  set_property(GLOBAL APPEND PROPERTY TROVIX_TEST_GROUPS ${T_GROUP})
  set_property(GLOBAL APPEND PROPERTY TROVIX_TEST_GROUP_${T_GROUP}_SOURCES ${T_SOURCES})
  set_property(GLOBAL APPEND PROPERTY TROVIX_TEST_GROUP_${T_GROUP}_LIBS ${T_LIBS})
  if(T_SERIAL_SHIM)
    set_property(GLOBAL PROPERTY TROVIX_TEST_GROUP_${T_GROUP}_SERIAL_SHIM ON)
  endif()
  set_property(GLOBAL APPEND PROPERTY TROVIX_TEST_SUITES ${T_NAME})
  set_property(GLOBAL PROPERTY TROVIX_TEST_${T_NAME}
    "${T_GROUP}|${T_TIMEOUT}|${T_TZ_BERLIN}|${T_SERIAL_SHIM}|${T_KEYRING}|${T_LOCKS}")
endfunction()

function(_trovix_register_ctest name group_target timeout serial_shim keyring locks tz suffix)
  set(launcher)
  set(env "QT_QPA_PLATFORM=offscreen" "LC_ALL=C.UTF-8" "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1"
          "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
          "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  if(serial_shim)
    list(APPEND env "TROVIX_SERIAL_SHIM=$<TARGET_FILE:pty_serial_shim>"
                    "TROVIX_DEVICE_SIMULATOR=$<TARGET_FILE:device_simulator>")
    list(APPEND launcher ${TROVIX_SCRIPTS}/with-serial-shim)
  endif()
  if(keyring)
    list(APPEND launcher ${TROVIX_SCRIPTS}/with-keyring)
  endif()

  # Each run gets folders of its own, so suites running side by side never share a
  # preference file or picture folder.
  string(REPLACE "/" "_" home_name "tst_${name}")
  set(home ${CMAKE_BINARY_DIR}/test-home/${home_name}${suffix})
  file(MAKE_DIRECTORY ${home})
  set(homeenv "HOME=${home}" "XDG_DATA_HOME=${home}/data" "XDG_CONFIG_HOME=${home}/config" "XDG_CACHE_HOME=${home}/cache")
  add_test(NAME ${name}${suffix} COMMAND ${launcher} $<TARGET_FILE:${group_target}> ${name})
  set_tests_properties(${name}${suffix} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "${env};${homeenv};TZ=${tz}")
  if(locks)
    set_tests_properties(${name}${suffix} PROPERTIES RESOURCE_LOCK "${locks}")
  endif()
endfunction()

# Checks that the suites of a group executable can share one translation unit, as the suites
# of one unity batch do: the compiler reads all of them in one file (syntax only, warnings off,
# so only a clash of names fails), before the executable is linked. A group that fits in one
# batch is checked by its own build.
function(_trovix_check_file_local_names target sources)
  list(LENGTH sources count)
  if(count LESS_EQUAL TROVIX_TEST_UNITY_BATCH)
    return()
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_names)
  set(all ${dir}/all_suites.cpp)
  set(text "// Every suite of ${target}, in one translation unit (generated).\n")
  foreach(source IN LISTS sources)
    string(APPEND text "#include \"${source}\"\n")
  endforeach()
  file(MAKE_DIRECTORY ${dir})
  file(CONFIGURE OUTPUT ${all} CONTENT "${text}")
  set(stamp ${dir}/checked)
  # The compiler reads the file with the flags it builds the suites with (the language level,
  # the coroutine switch of this compiler, the target's own options), so any compiler that
  # builds the suites also runs the check.
  separate_arguments(global_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_CXX_COMPILER} ${global_flags} ${CMAKE_CXX20_STANDARD_COMPILE_OPTION}
            "$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>" -fsyntax-only -w
            "-D$<JOIN:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>,;-D>"
            "-I$<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,;-I>"
            -include ${TROVIX_TEST_ROOT}/support/test_pch.h
            -include ${TROVIX_TEST_ROOT}/support/suite_registry.h ${all}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${all}
    COMMENT "Checking that the suites of ${target} use distinct file-local names"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${target}_names DEPENDS ${stamp})
  # After the Qt Test classes' meta-object files exist (the suites include them); the
  # executable's link waits for the check.
  add_dependencies(${target}_names ${target}_autogen)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${stamp})
endfunction()

# Builds one executable per group and registers every collected suite with CTest.
function(trovix_finish_tests)
  get_property(groups GLOBAL PROPERTY TROVIX_TEST_GROUPS)
  list(REMOVE_DUPLICATES groups)

  # The headers nearly every suite reads, compiled once and shared by all group executables.
  if(TROVIX_TEST_PCH)
    add_library(trovix_test_pch OBJECT ${TROVIX_TEST_ROOT}/support/pch_anchor.cpp)
    target_link_libraries(trovix_test_pch PRIVATE trovix_ui Qt6::Test)
    target_precompile_headers(trovix_test_pch PRIVATE ${TROVIX_TEST_ROOT}/support/test_pch.h
                                                      ${TROVIX_TEST_ROOT}/support/suite_registry.h)
  endif()

  foreach(group IN LISTS groups)
    get_property(sources GLOBAL PROPERTY TROVIX_TEST_GROUP_${group}_SOURCES)
    get_property(libs GLOBAL PROPERTY TROVIX_TEST_GROUP_${group}_LIBS)
    get_property(serial_shim GLOBAL PROPERTY TROVIX_TEST_GROUP_${group}_SERIAL_SHIM)
    list(REMOVE_DUPLICATES sources)
    set(target tests_${group})
    # The suites' names, by their first source's path under tests/: the only place a suite's
    # name is made is here, in CMake; the executable looks its suites up in this table.
    get_property(names GLOBAL PROPERTY TROVIX_TEST_GROUP_${group}_NAMES)
    set(table "// The CTest name of each suite of ${target}, by its source under tests/ (generated).\n")
    string(APPEND table "extern const char *const trovixSuiteNames[];\n")
    string(APPEND table "const char *const trovixSuiteNames[] = {\n")
    foreach(entry IN LISTS names)
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 path)
      list(GET entry 1 name)
      string(APPEND table "    \"${path}\", \"${name}\",\n")
    endforeach()
    string(APPEND table "    nullptr,\n};\n")
    set(table_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suite_names.cpp)
    file(CONFIGURE OUTPUT ${table_file} CONTENT "${table}")
    add_executable(${target} ${TROVIX_TEST_ROOT}/support/suite_main.cpp ${table_file} ${sources})
    target_link_libraries(${target} PRIVATE trovix_ui Qt6::Test ${libs})
    target_include_directories(${target} PRIVATE ${TROVIX_TEST_ROOT})
    target_compile_definitions(${target} PRIVATE
      TROVIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TROVIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
    if(TROVIX_TEST_PCH)
      target_precompile_headers(${target} REUSE_FROM trovix_test_pch)
    else()
      target_compile_options(${target} PRIVATE -include ${TROVIX_TEST_ROOT}/support/suite_registry.h)
    endif()
    if(TROVIX_TEST_UNITY)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TROVIX_TEST_UNITY_BATCH})
      set_source_files_properties(${TROVIX_TEST_ROOT}/support/suite_main.cpp ${table_file}
                                  TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      # Only batching makes GCC warn here: a suite's class may hold a helper of its own file's
      # anonymous namespace, but in a batch that file is no longer the main file.
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
      _trovix_check_file_local_names(${target} "${sources}")
    endif()
    if(serial_shim)
      add_dependencies(${target} pty_serial_shim device_simulator)
    endif()
  endforeach()

  get_property(suites GLOBAL PROPERTY TROVIX_TEST_SUITES)
  foreach(name IN LISTS suites)
    get_property(props GLOBAL PROPERTY TROVIX_TEST_${name})
    string(REPLACE "|" ";" props "${props}")
    list(GET props 0 group)
    list(GET props 1 timeout)
    list(GET props 2 tz_berlin)
    list(GET props 3 serial_shim)
    list(GET props 4 keyring)
    list(SUBLIST props 5 -1 locks)
    _trovix_register_ctest(${name} tests_${group} ${timeout} "${serial_shim}" "${keyring}" "${locks}" UTC "")
    if(tz_berlin)
      _trovix_register_ctest(${name} tests_${group} ${timeout} "${serial_shim}" "${keyring}" "${locks}"
                             Europe/Berlin "@berlin")
    endif()
  endforeach()
endfunction()

function(trovix_add_test_from_file file)
  file(RELATIVE_PATH rel ${TROVIX_TEST_ROOT} ${file})
  get_filename_component(dir ${rel} DIRECTORY)
  get_filename_component(stem ${rel} NAME_WE)
  string(REGEX REPLACE "^tst_" "" stem ${stem})
  if(dir)
    set(name "${dir}/${stem}")
  else()
    set(name "${stem}")
  endif()

  file(STRINGS ${file} markers REGEX "^// ctest: " LIMIT_COUNT 12)
  set(flags)
  set(timeout)
  set(locks)
  set(sources ${file})
  get_filename_component(abs_dir ${file} DIRECTORY)
  foreach(m IN LISTS markers)
    string(REGEX REPLACE "^// ctest: *" "" m "${m}")
    if(m STREQUAL "tz-berlin")
      list(APPEND flags TZ_BERLIN)
    elseif(m STREQUAL "serial-shim")
      list(APPEND flags SERIAL_SHIM)
    elseif(m STREQUAL "keyring")
      list(APPEND flags KEYRING)
    elseif(m MATCHES "^lock=(.+)$")
      string(REPLACE "," ";" named "${CMAKE_MATCH_1}")
      list(APPEND locks ${named})
    elseif(m MATCHES "^timeout=([0-9]+)")
      set(timeout TIMEOUT ${CMAKE_MATCH_1})
    elseif(m MATCHES "^sources=(.*)$")
      string(REPLACE "," ";" extra "${CMAKE_MATCH_1}")
      foreach(e IN LISTS extra)
        list(APPEND sources ${abs_dir}/${e})
      endforeach()
    endif()
  endforeach()
  if(locks)
    set(locks LOCKS ${locks})
  endif()
  trovix_add_test(NAME ${name} SOURCES ${sources} ${flags} ${timeout} ${locks})
endfunction()
