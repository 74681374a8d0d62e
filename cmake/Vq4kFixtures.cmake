# Test programs made at build time with Debian's independent toolchains:
# binutils-h8300-hms / gcc-h8300-hms for the MCU, a56 for the DSP.

find_program(H8S_AS h8300-hms-as REQUIRED)
find_program(H8S_GCC h8300-hms-gcc REQUIRED)
find_program(H8S_LD h8300-hms-ld REQUIRED)
find_program(H8S_OBJCOPY h8300-hms-objcopy REQUIRED)
find_program(H8S_OBJDUMP h8300-hms-objdump REQUIRED)
find_program(A56_EXE a56 REQUIRED)

set(VQ4K_H8S_FIXTURE_SRC ${PROJECT_SOURCE_DIR}/tests/fixtures/h8s)
set(VQ4K_DSP_FIXTURE_SRC ${PROJECT_SOURCE_DIR}/tests/fixtures/dsp)

# Every fixture is a dependency of this target; every test executable depends on it.
if(NOT TARGET vq4k_fixtures)
  add_custom_target(vq4k_fixtures)
endif()

# vq4k_h8s_fixture(<name> SOURCES <.s/.c files...> [LDSCRIPT <file>] [NO_CRT0] [NO_RUNTIME])
# Produces fixtures/h8s/<name>.bin: a 1,048,576-byte flash image (padded with 0xFF),
# plus <name>.elf (the linked object) and <name>.dis (objdump -d listing).
# Sources are relative to tests/fixtures/h8s. Unless NO_CRT0 is given, common/crt0.s
# (vector table at the start of .text, stack set-up, call to _main, end loop) is linked
# first; unless NO_RUNTIME is given, common/runtime.c (the arithmetic helpers and
# memcpy/memset that the packaged libgcc cannot provide for -ms) is linked too.
# Defines a target fixture_h8s_<name>.
function(vq4k_h8s_fixture name)
  cmake_parse_arguments(ARG "NO_CRT0;NO_RUNTIME" "LDSCRIPT" "SOURCES;CFLAGS" ${ARGN})
  set(out ${VQ4K_FIXTURE_BIN_DIR}/h8s)
  set(work ${out}/${name}.d)
  file(MAKE_DIRECTORY ${work})
  if(NOT ARG_LDSCRIPT)
    set(ARG_LDSCRIPT common/flash.ld)
  endif()
  set(srcs ${ARG_SOURCES})
  if(NOT ARG_NO_RUNTIME)
    list(PREPEND srcs common/runtime.c)
  endif()
  if(NOT ARG_NO_CRT0)
    list(PREPEND srcs common/crt0.s)
  endif()
  set(objs)
  foreach(s IN LISTS srcs)
    get_filename_component(stem ${s} NAME_WE)
    get_filename_component(ext ${s} EXT)
    set(o ${work}/${stem}.o)
    if(ext STREQUAL ".c")
      add_custom_command(OUTPUT ${o}
        COMMAND ${H8S_GCC} -ms -mint32 -O2 -fno-builtin -I${VQ4K_H8S_FIXTURE_SRC}/common ${ARG_CFLAGS}
                -c ${VQ4K_H8S_FIXTURE_SRC}/${s} -o ${o}
        DEPENDS ${VQ4K_H8S_FIXTURE_SRC}/${s}
        COMMENT "h8s cc ${s}" VERBATIM)
    else()
      add_custom_command(OUTPUT ${o}
        COMMAND ${H8S_AS} -I${VQ4K_H8S_FIXTURE_SRC}/common ${VQ4K_H8S_FIXTURE_SRC}/${s} -o ${o}
        DEPENDS ${VQ4K_H8S_FIXTURE_SRC}/${s}
        COMMENT "h8s as ${s}" VERBATIM)
    endif()
    list(APPEND objs ${o})
  endforeach()
  set(elf ${out}/${name}.elf)
  set(bin ${out}/${name}.bin)
  set(dis ${out}/${name}.dis)
  add_custom_command(OUTPUT ${elf} ${bin} ${dis}
    COMMAND ${H8S_LD} -m h8300s -T ${VQ4K_H8S_FIXTURE_SRC}/${ARG_LDSCRIPT} -o ${elf} ${objs}
    COMMAND ${H8S_OBJCOPY} -O binary -j .text -j .data --gap-fill=0xff --pad-to=0x100000 ${elf} ${bin}
    COMMAND sh -c "${H8S_OBJDUMP} -d -m h8300s ${elf} > ${dis}"
    DEPENDS ${objs} ${VQ4K_H8S_FIXTURE_SRC}/${ARG_LDSCRIPT}
    COMMENT "h8s link ${name}" VERBATIM)
  add_custom_target(fixture_h8s_${name} DEPENDS ${bin} ${dis})
  add_dependencies(vq4k_fixtures fixture_h8s_${name})
endfunction()

# vq4k_h8s_object(<name> SOURCE <.s file>)
# Assembles one source to fixtures/h8s/<name>.o and lists it with objdump into
# fixtures/h8s/<name>.dis (for decoder checks against the independent tools).
function(vq4k_h8s_object name)
  cmake_parse_arguments(ARG "" "SOURCE" "" ${ARGN})
  set(out ${VQ4K_FIXTURE_BIN_DIR}/h8s)
  file(MAKE_DIRECTORY ${out})
  set(o ${out}/${name}.o)
  set(dis ${out}/${name}.dis)
  set(bin ${out}/${name}.text.bin)
  add_custom_command(OUTPUT ${o} ${dis} ${bin}
    COMMAND ${H8S_AS} ${VQ4K_H8S_FIXTURE_SRC}/${ARG_SOURCE} -o ${o}
    COMMAND sh -c "${H8S_OBJDUMP} -d -m h8300s ${o} > ${dis}"
    COMMAND ${H8S_OBJCOPY} -O binary -j .text ${o} ${bin}
    DEPENDS ${VQ4K_H8S_FIXTURE_SRC}/${ARG_SOURCE}
    COMMENT "h8s as ${ARG_SOURCE}" VERBATIM)
  add_custom_target(fixture_h8s_${name} DEPENDS ${o} ${dis} ${bin})
  add_dependencies(vq4k_fixtures fixture_h8s_${name})
endfunction()

# vq4k_a56_fixture(<name> SOURCE <.asm file>)
# Assembles a DSP program with a56 into fixtures/dsp/<name>.lod (lines "P addr word")
# and fixtures/dsp/<name>.lst (the listing). a56 must exit with 0.
function(vq4k_a56_fixture name)
  cmake_parse_arguments(ARG "" "SOURCE" "" ${ARGN})
  set(out ${VQ4K_FIXTURE_BIN_DIR}/dsp)
  file(MAKE_DIRECTORY ${out})
  set(lod ${out}/${name}.lod)
  set(lst ${out}/${name}.lst)
  add_custom_command(OUTPUT ${lod} ${lst}
    COMMAND sh -c "cd ${out} && ${A56_EXE} -o ${lod} ${VQ4K_DSP_FIXTURE_SRC}/${ARG_SOURCE} > ${lst}"
    DEPENDS ${VQ4K_DSP_FIXTURE_SRC}/${ARG_SOURCE}
    COMMENT "a56 ${ARG_SOURCE}" VERBATIM)
  add_custom_target(fixture_dsp_${name} DEPENDS ${lod} ${lst})
  add_dependencies(vq4k_fixtures fixture_dsp_${name})
endfunction()
