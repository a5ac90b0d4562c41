# ml_i386_program(<target> OUTPUT <file> SOURCES ... [INCLUDES ...] [DEFINES ...]
#                 [FLAGS ...] [LIBS ...]): a static 32-bit i386 program built
# by the system's g++ with -m32, whatever compiler and sanitizers the host
# build uses, so that it runs under qemu-i386 on any x86 host.
include_guard(GLOBAL)

find_program(QN_I386_CXX NAMES g++ REQUIRED)

function(ml_i386_program name)
  cmake_parse_arguments(A "" "OUTPUT" "SOURCES;INCLUDES;DEFINES;FLAGS;LIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.objs)
  set(flags -m32 -march=i686 -std=gnu++17 -O1 -g -Wall -Wextra -Wno-unused-parameter ${A_FLAGS})
  foreach(i IN LISTS A_INCLUDES)
    list(APPEND flags -I${i})
  endforeach()
  foreach(d IN LISTS A_DEFINES)
    list(APPEND flags -D${d})
  endforeach()
  set(objs "")
  foreach(src IN LISTS A_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE)
    string(MD5 tag ${abs})
    string(SUBSTRING ${tag} 0 8 tag)
    get_filename_component(base ${src} NAME_WE)
    set(obj ${dir}/${base}-${tag}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${QN_I386_CXX} ${flags} -MD -MF ${obj}.d -c ${abs} -o ${obj}
      DEPENDS ${abs}
      DEPFILE ${obj}.d
      COMMENT "i386 ${name}: ${base}"
      VERBATIM)
    list(APPEND objs ${obj})
  endforeach()
  get_filename_component(outdir ${A_OUTPUT} DIRECTORY)
  add_custom_command(OUTPUT ${A_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND ${QN_I386_CXX} -m32 -static -o ${A_OUTPUT} ${objs} ${A_LIBS}
    DEPENDS ${objs}
    COMMENT "i386 program ${A_OUTPUT}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${A_OUTPUT})
endfunction()
