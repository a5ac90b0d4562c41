# Build conventions shared by every subsystem: where things land, how tests,
# fuzz targets and i386 kernel-module objects are declared.

include(GoogleTest)

set(QN_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(QN_LIB_DIR ${CMAKE_BINARY_DIR}/lib)
set(QN_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)
file(MAKE_DIRECTORY ${QN_BIN_DIR} ${QN_LIB_DIR} ${QN_MODULE_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${QN_LIB_DIR})
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(QN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(QN_FUZZ STREQUAL "AUTO")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(QN_FUZZ_ENABLED ON)
  else()
    set(QN_FUZZ_ENABLED OFF)
  endif()
else()
  set(QN_FUZZ_ENABLED ${QN_FUZZ})
endif()
set(QN_FUZZ_SECONDS 10 CACHE STRING "How long each fuzz target runs as a test")
# The fuzzers steer by coverage of the code they call, not just their own
# file: everything is built with the coverage hooks (the sanitizer runtime
# answers them in programs that are no fuzzers).
if(QN_FUZZ_ENABLED AND QN_SANITIZE)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Sanitizer settings every test runs with; leak suppressions are gathered from
# tests/sanitizer/*.supp so each subsystem keeps its own file.
file(GLOB _qn_supp_files ${CMAKE_SOURCE_DIR}/tests/sanitizer/*.supp)
set(_qn_supp "")
foreach(f IN LISTS _qn_supp_files)
  file(READ ${f} _c)
  string(APPEND _qn_supp "${_c}\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/lsan.supp "${_qn_supp}")
if(QN_SANITIZE)
  set(_qn_sanitize 1)
else()
  set(_qn_sanitize 0)
endif()
# No test draws on the machine's own display: a test that needs one starts
# its own server and sets DISPLAY itself. Qt's GL integration stays off on
# those displays (nothing here draws with GL): the GL stack a machine happens
# to have would otherwise be loaded into every Qt window, with leaks of its
# own that no suppression can name once its driver is unloaded.
set(QN_TEST_ENVIRONMENT
  "DISPLAY="
  "QT_XCB_GL_INTEGRATION=none"
  "QN_BUILD_DIR=${CMAKE_BINARY_DIR}"
  "QN_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "QN_BIN=${QN_BIN_DIR}"
  "QN_LIB=${QN_LIB_DIR}"
  "QN_MODULES=${QN_MODULE_DIR}"
  "QN_SANITIZE=${_qn_sanitize}"
  "ASAN_OPTIONS=abort_on_error=0:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
  "LSAN_OPTIONS=suppressions=${CMAKE_BINARY_DIR}/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# GoogleTest executables run through this launcher, which sets the same
# environment (the discovered tests' properties cannot carry a list safely).
set(QN_TEST_LAUNCHER ${CMAKE_BINARY_DIR}/tools/qn-test-env)
set(_qn_launcher "#!/bin/sh\n# Runs a test program with the tree's test environment.\n")
foreach(e IN LISTS QN_TEST_ENVIRONMENT)
  string(APPEND _qn_launcher "export '${e}'\n")
endforeach()
# An empty WAYLAND_DISPLAY is not the same as none to every library (AT-SPI
# takes it for a Wayland session), so it is removed, not emptied.
string(APPEND _qn_launcher "unset WAYLAND_DISPLAY\n")
string(APPEND _qn_launcher "exec \"$@\"\n")
file(WRITE ${CMAKE_BINARY_DIR}/qn-test-env.in "${_qn_launcher}")
file(COPY ${CMAKE_BINARY_DIR}/qn-test-env.in DESTINATION ${CMAKE_BINARY_DIR}/tools
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)
file(RENAME ${CMAKE_BINARY_DIR}/tools/qn-test-env.in ${QN_TEST_LAUNCHER})

# qn_subsystem_enabled(<dir> <out>): the top-level directory is built when all
# components are, or when it or one of its components is listed.
function(qn_subsystem_enabled dir out)
  set(result OFF)
  if(QN_COMPONENTS STREQUAL "all" OR dir IN_LIST QN_COMPONENTS)
    set(result ON)
  else()
    foreach(c IN LISTS QN_COMPONENTS)
      if(c MATCHES "^${dir}/")
        set(result ON)
      endif()
    endforeach()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# qn_add_components(<name>...): inside a subsystem directory, add each named
# component directory that exists and is selected.
function(qn_add_components)
  file(RELATIVE_PATH sub ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(name IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/CMakeLists.txt)
      continue()
    endif()
    if(QN_COMPONENTS STREQUAL "all" OR sub IN_LIST QN_COMPONENTS
       OR "${sub}/${name}" IN_LIST QN_COMPONENTS)
      get_property(added GLOBAL PROPERTY QN_ADDED_COMPONENTS)
      if(NOT "${sub}/${name}" IN_LIST added)
        set_property(GLOBAL APPEND PROPERTY QN_ADDED_COMPONENTS "${sub}/${name}")
        add_subdirectory(${name})
      endif()
    endif()
  endforeach()
endfunction()

# qn_require_platform(<name>...): a subsystem that calls platform/<name> has it
# built even when the component list does not name it.
function(qn_require_platform)
  foreach(name IN LISTS ARGN)
    get_property(added GLOBAL PROPERTY QN_ADDED_COMPONENTS)
    if(NOT "platform/${name}" IN_LIST added)
      set_property(GLOBAL APPEND PROPERTY QN_ADDED_COMPONENTS "platform/${name}")
      add_subdirectory(${CMAKE_SOURCE_DIR}/platform/${name} ${CMAKE_BINARY_DIR}/platform/${name})
    endif()
  endforeach()
endfunction()

# qn_program(<target> [OUTPUT_NAME n] SOURCES ... [LIBS ...]): a deliverable
# program in build/bin. CMake reserves some target names ("install", "test"),
# so such programs take another target name and keep their file name. The
# Ninja generator also names a rule after every output file, so an
# OUTPUT_NAME must not be the name of a target CMake makes itself while that
# target exists ("test" with CTest, "install" with install rules): such a
# program is linked under another name and copied into place.
function(qn_program name)
  cmake_parse_arguments(A "" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QN_BIN_DIR})
  if(A_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
endfunction()

# A test's time limit only catches a hang: a sanitizer build on a machine
# whose processors are all busy runs several times slower than alone, and
# how fast things are is the benchmarks' business (bench/).
set(QN_TEST_TIMEOUT 900)

# qn_gtest(<name> SOURCES ... [LIBS ...] LABELS ... [ENVIRONMENT ...] [TIMEOUT s]):
# a GoogleTest executable whose cases CTest lists when the tests run.
function(qn_gtest name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT ${QN_TEST_TIMEOUT})
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest_main GTest::gmock Threads::Threads)
  # Extra variables go in front of the launcher: env VAR=value ... test.
  set(emulator ${QN_TEST_LAUNCHER})
  if(A_ENVIRONMENT)
    list(APPEND emulator env ${A_ENVIRONMENT})
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  # Discovered tests' properties cannot hold a list, so the labels become one
  # label joined by "+": `ctest -L` takes a regular expression, so -L root
  # still finds "installer+root".
  string(JOIN "+" labels ${A_LABELS})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 300
    PROPERTIES LABELS "${labels}" TIMEOUT ${A_TIMEOUT})
endfunction()

# qn_test(<name> COMMAND ... LABELS ... [ENVIRONMENT ...] [TIMEOUT s]
#         [WORKING_DIRECTORY d]): a script or program run as one test.
# A test that cannot run here (no root, no display...) exits 77 to be skipped.
function(qn_test name)
  cmake_parse_arguments(A "" "TIMEOUT;WORKING_DIRECTORY" "COMMAND;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT ${QN_TEST_TIMEOUT})
  endif()
  if(NOT A_WORKING_DIRECTORY)
    set(A_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_test(NAME ${name} COMMAND ${A_COMMAND} WORKING_DIRECTORY ${A_WORKING_DIRECTORY})
  set_tests_properties(${name} PROPERTIES
    LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT} SKIP_RETURN_CODE 77
    ENVIRONMENT "${QN_TEST_ENVIRONMENT};${A_ENVIRONMENT}"
    ENVIRONMENT_MODIFICATION "WAYLAND_DISPLAY=unset:")
endfunction()

# qn_fuzz(<name> SOURCES ... [LIBS ...] CORPUS <dir> LABELS ...): a libFuzzer
# target (clang builds) run briefly on its seed corpus as a test. Other
# compilers build a replay driver that runs every seed once, so the seeds
# are still exercised under the sanitizers.
function(qn_fuzz name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  if(QN_FUZZ_ENABLED)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
    file(MAKE_DIRECTORY ${work})
    add_test(NAME fuzz.${name}
      COMMAND $<TARGET_FILE:${name}> -max_total_time=${QN_FUZZ_SECONDS} -timeout=10
              -rss_limit_mb=2048 -print_final_stats=1 ${work} ${A_CORPUS})
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    add_test(NAME fuzz.${name} COMMAND $<TARGET_FILE:${name}> ${A_CORPUS})
  endif()
  set_tests_properties(fuzz.${name} PROPERTIES
    LABELS "fuzz;${A_LABELS}" TIMEOUT 600
    ENVIRONMENT "${QN_TEST_ENVIRONMENT}")
endfunction()

# i386 artefacts are built by the system's gcc whatever compiler the host
# build uses, never with the sanitizers.
find_program(QN_I386_CC NAMES gcc REQUIRED)
find_program(QN_I386_LD NAMES ld REQUIRED)
set(QN_KMOD_CFLAGS -m32 -march=i386 -O2 -fno-pic -fno-pie -ffreestanding -fno-builtin
    -fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables
    -fcf-protection=none -mpreferred-stack-boundary=2 -Wa,-mrelax-relocations=no
    -fno-common -Wall -Wno-unused-parameter)

# qn_kernel_module(<name> SOURCES ... [INCLUDES ...] [DEFINES ...]
#                  [OUTPUT_DIR d] [FILE_NAME f]): an i386 ELF relocatable
# kernel-module object <name>.o (or <f>.o), in build/modules unless
# OUTPUT_DIR says otherwise. Creates the target kmod_<name>.
function(qn_kernel_module name)
  cmake_parse_arguments(A "" "OUTPUT_DIR;FILE_NAME" "SOURCES;INCLUDES;DEFINES;CFLAGS" ${ARGN})
  if(NOT A_OUTPUT_DIR)
    set(A_OUTPUT_DIR ${QN_MODULE_DIR})
  endif()
  if(NOT A_FILE_NAME)
    set(A_FILE_NAME ${name})
  endif()
  set(objs "")
  set(incs "")
  foreach(i IN LISTS A_INCLUDES)
    list(APPEND incs -I${i})
  endforeach()
  set(defs "")
  foreach(d IN LISTS A_DEFINES)
    list(APPEND defs -D${d})
  endforeach()
  foreach(src IN LISTS A_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(base ${src} NAME_WE)
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/kmod_${name}/${base}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/kmod_${name}
      COMMAND ${QN_I386_CC} ${QN_KMOD_CFLAGS} ${A_CFLAGS} -std=gnu11 ${incs} ${defs}
              -MD -MF ${obj}.d -c ${abs} -o ${obj}
      DEPENDS ${abs}
      DEPFILE ${obj}.d
      COMMENT "i386 kernel object ${name}: ${base}.c"
      VERBATIM)
    list(APPEND objs ${obj})
  endforeach()
  set(out ${A_OUTPUT_DIR}/${A_FILE_NAME}.o)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${A_OUTPUT_DIR}
    COMMAND ${QN_I386_LD} -m elf_i386 -r -o ${out} ${objs}
    DEPENDS ${objs}
    COMMENT "i386 kernel module ${name}.o"
    VERBATIM)
  add_custom_target(kmod_${name} ALL DEPENDS ${out})
endfunction()

# qn_add_all_components(): every component directory of this subsystem that
# holds a CMakeLists.txt, in name order.
function(qn_add_all_components)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  set(names "")
  foreach(c IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${c} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${c}/CMakeLists.txt)
      list(APPEND names ${c})
    endif()
  endforeach()
  qn_add_components(${names})
endfunction()
