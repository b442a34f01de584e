# Runs the README's recipe for using the toolkit (section "Using the toolkit ...") as written, in
# folders of its own, then builds and runs examples/consumer against the installation:
#   KIND=static      the recipe as written; the consumer through find_package(imaging)
#   KIND=shared      the recipe with -DBUILD_SHARED_LIBS=ON; the consumer through find_package
#   KIND=pkg-config  the recipe as written; the consumer built with the README's pkg-config lines
# Arguments: SOURCE_DIR, WORK_DIR, KIND, JOBS (parallel build jobs), NM (nm, for the shared
# library's exported symbols).
cmake_minimum_required(VERSION 3.20)

# run(<what> <command>...): runs the command in WORK_DIR (or DIR), stops the check when it fails.
function(run what)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DIR" "")
  if(NOT arg_DIR)
    set(arg_DIR ${WORK_DIR})
  endif()
  list(JOIN arg_UNPARSED_ARGUMENTS " " shown)
  message(STATUS "${what}: ${shown}")
  execute_process(COMMAND ${arg_UNPARSED_ARGUMENTS} WORKING_DIRECTORY ${arg_DIR}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# The README's section and the indented command lines in it.
file(READ ${SOURCE_DIR}/README.md readme)
if(NOT readme MATCHES "\n## Using the toolkit[^\n]*\n(.*)")
  message(FATAL_ERROR "README.md has no section \"Using the toolkit\"")
endif()
string(REGEX REPLACE "\n## .*" "" section "${CMAKE_MATCH_1}")
string(REPLACE ";" "\\;" section "${section}")
string(REPLACE "\n" ";" lines "${section}")
set(recipe "")
set(pkg_config_lines "")
foreach(line IN LISTS lines)
  if(line MATCHES "^    (cmake .*)$")
    list(APPEND recipe "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^    ((export PKG_CONFIG_PATH=|g\\+\\+ ).*)$")
    list(APPEND pkg_config_lines "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(LENGTH recipe recipe_length)
list(LENGTH pkg_config_lines pkg_config_length)
if(NOT recipe_length EQUAL 3 OR NOT pkg_config_length EQUAL 2)
  message(FATAL_ERROR "README.md: expected 3 cmake lines and 2 pkg-config lines, "
                      "found ${recipe_length} and ${pkg_config_length}")
endif()

# Its build folder (after -B in the first line) and its prefix (after --prefix in the last line)
# become folders of this check's own; the commands run in the project folder, as a user's would.
list(GET recipe 0 configure_line)
list(GET recipe 2 install_line)
if(NOT configure_line MATCHES " -B ([^ ]+)")
  message(FATAL_ERROR "README.md: the recipe's first line names no build folder")
endif()
set(readme_build ${CMAKE_MATCH_1})
if(NOT install_line MATCHES " --prefix ([^ ]+)")
  message(FATAL_ERROR "README.md: the recipe's last line names no prefix")
endif()
set(readme_prefix ${CMAKE_MATCH_1})
set(build ${WORK_DIR}/build)
set(prefix ${WORK_DIR}/prefix)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
# The recipe's build command has no -j; the environment gives the builds JOBS parallel jobs.
set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} ${JOBS})

set(step 0)
foreach(line IN LISTS recipe)
  separate_arguments(command UNIX_COMMAND "${line}")
  list(TRANSFORM command REPLACE "^${readme_build}$" "${build}")
  list(TRANSFORM command REPLACE "^${readme_prefix}$" "${prefix}")
  list(TRANSFORM command REPLACE "^cmake$" "${CMAKE_COMMAND}")
  if(step EQUAL 0 AND KIND STREQUAL "shared")
    list(APPEND command -DBUILD_SHARED_LIBS=ON)
  endif()
  math(EXPR step "${step} + 1")
  run("recipe ${step}/3" ${command} DIR ${SOURCE_DIR})
endforeach()

# What the installation holds: the header, the package, the pkg-config file and the library of
# the kind asked for (the shared one under its versioned name, exporting namespace imaging only).
foreach(file include/imaging/imaging.h lib/cmake/imaging/imagingConfig.cmake
             lib/pkgconfig/imaging.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(READ ${prefix}/lib/cmake/imaging/imagingTargets.cmake targets)
if(NOT targets MATCHES "INTERFACE_LINK_LIBRARIES \"[^\"]*imaging::fltk"
   OR targets MATCHES "INTERFACE_LINK_LIBRARIES \"([^\"]*;)?fltk[;\"]")
  message(FATAL_ERROR "the exported target should link FLTK through imaging::fltk")
endif()
if(EXISTS ${prefix}/bin/drawperf)
  message(FATAL_ERROR "drawperf was installed although the recipe does not build it")
endif()
if(KIND STREQUAL "shared")
  if(NOT EXISTS ${prefix}/lib/libimaging.so.1 OR EXISTS ${prefix}/lib/libimaging.a)
    message(FATAL_ERROR "expected lib/libimaging.so.1 and no libimaging.a")
  endif()
  run("exported symbols" ${NM} -D -C --defined-only ${prefix}/lib/libimaging.so.1)
  string(REPLACE "\n" ";" symbols "${run_output}")
  foreach(symbol IN LISTS symbols)
    string(REGEX REPLACE "^[0-9a-f]* *[A-Za-z] " "" name "${symbol}")
    if(name AND NOT name MATCHES
       "^((vtable|typeinfo|typeinfo name|VTT) for |non-virtual thunk to )?imaging::")
      message(FATAL_ERROR "libimaging.so exports a symbol outside namespace imaging: ${name}")
    endif()
  endforeach()
elseif(NOT EXISTS ${prefix}/lib/libimaging.a)
  message(FATAL_ERROR "not installed: lib/libimaging.a")
endif()

# The consumer, built and run.
if(KIND STREQUAL "pkg-config")
  set(consumer_dir ${WORK_DIR}/pkg-config)
  file(COPY ${SOURCE_DIR}/examples/consumer/main.cpp DESTINATION ${consumer_dir})
  list(JOIN pkg_config_lines "\n" script)
  string(REPLACE "${readme_prefix}" "${prefix}" script "${script}")
  run("pkg-config build" sh -c "${script}" DIR ${consumer_dir})
  run("consumer" ${consumer_dir}/a.out DIR ${consumer_dir})
else()
  run("consumer configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/consumer
      -B ${WORK_DIR}/consumer -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix})
  run("consumer build" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
  run("consumer" ${WORK_DIR}/consumer/consumer)
endif()
message(STATUS "${run_output}")
