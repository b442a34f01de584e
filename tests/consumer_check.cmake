# Runs the README's recipes for using the toolkit (section "Using the toolkit ...") as written, in
# folders of its own, then builds and runs examples/consumer against the installation:
#   KIND=static      the static recipe; the consumer through find_package(imaging); then drawperf
#                    built in the same folder is installed, and no longer once the library is newer
#   KIND=shared      the shared recipe (its own build folder and prefix); the consumer through
#                    find_package, and built with the README's pkg-config lines with the rpath
#   KIND=pkg-config  the static recipe; the consumer built with the README's pkg-config lines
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

# The README's section and the indented command lines in it: the static recipe's three cmake lines,
# then the shared one's; the two pkg-config lines for the static library, then the two for the
# shared one (with the rpath).
file(READ ${SOURCE_DIR}/README.md readme)
if(NOT readme MATCHES "\n## Using the toolkit[^\n]*\n(.*)")
  message(FATAL_ERROR "README.md has no section \"Using the toolkit\"")
endif()
string(REGEX REPLACE "\n## .*" "" section "${CMAKE_MATCH_1}")
string(REPLACE ";" "\\;" section "${section}")
string(REPLACE "\n" ";" lines "${section}")
set(cmake_lines "")
set(pkg_config_all "")
foreach(line IN LISTS lines)
  if(line MATCHES "^    (cmake .*)$")
    list(APPEND cmake_lines "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^    ((export PKG_CONFIG_PATH=|g\\+\\+ ).*)$")
    list(APPEND pkg_config_all "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(LENGTH cmake_lines cmake_length)
list(LENGTH pkg_config_all pkg_config_length)
if(NOT cmake_length EQUAL 6 OR NOT pkg_config_length EQUAL 4)
  message(FATAL_ERROR "README.md: expected 6 cmake lines (static, then shared) and 4 pkg-config "
                      "lines, found ${cmake_length} and ${pkg_config_length}")
endif()
if(KIND STREQUAL "shared")
  list(SUBLIST cmake_lines 3 3 recipe)
  list(SUBLIST pkg_config_all 2 2 pkg_config_lines)
else()
  list(SUBLIST cmake_lines 0 3 recipe)
  list(SUBLIST pkg_config_all 0 2 pkg_config_lines)
endif()

# Its build folder (after -B in the first line) and its prefix (after --prefix in the last line)
# become folders of this check's own; the commands run in the project folder, as a user's would.
# The shared recipe must ask for the shared library itself, in a build folder and a prefix that
# are not the static recipe's.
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
list(GET cmake_lines 0 static_configure)
list(GET cmake_lines 2 static_install)
if(KIND STREQUAL "shared")
  if(NOT configure_line MATCHES " -DBUILD_SHARED_LIBS=ON( |$)")
    message(FATAL_ERROR "README.md: the shared recipe does not ask for -DBUILD_SHARED_LIBS=ON")
  endif()
  if(static_configure MATCHES " -B ${readme_build}( |$)" OR static_install MATCHES " --prefix ${readme_prefix}( |$)")
    message(FATAL_ERROR "README.md: the shared recipe reuses the static one's build folder or prefix")
  endif()
  if(NOT pkg_config_lines MATCHES "-Wl,-rpath,")
    message(FATAL_ERROR "README.md: the shared library's pkg-config line sets no rpath")
  endif()
elseif(configure_line MATCHES "BUILD_SHARED_LIBS")
  message(FATAL_ERROR "README.md: the static recipe names BUILD_SHARED_LIBS")
endif()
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
  math(EXPR step "${step} + 1")
  run("recipe ${step}/3" ${command} DIR ${SOURCE_DIR})
endforeach()

# What the installation holds: the header, the package, the pkg-config file and the library of
# the kind asked for (the shared one under its versioned name, exporting namespace imaging only).
foreach(file include/imaging/imaging.h include/imaging/io.h lib/cmake/imaging/imagingConfig.cmake
             lib/pkgconfig/imaging.pc lib/pkgconfig/imaging-io.pc)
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
  if(NOT EXISTS ${prefix}/lib/libimaging-io.so.1 OR EXISTS ${prefix}/lib/libimaging-io.a)
    message(FATAL_ERROR "expected lib/libimaging-io.so.1 and no libimaging-io.a")
  endif()
  foreach(library libimaging.so.1 libimaging-io.so.1)
    run("exported symbols" ${NM} -D -C --defined-only ${prefix}/lib/${library})
    string(REPLACE "\n" ";" symbols "${run_output}")
    foreach(symbol IN LISTS symbols)
      string(REGEX REPLACE "^[0-9a-f]* *[A-Za-z] " "" name "${symbol}")
      if(name AND NOT name MATCHES
         "^((vtable|typeinfo|typeinfo name|VTT) for |non-virtual thunk to |TLS init function for |thread-local wrapper routine for )?imaging::")
        message(FATAL_ERROR "${library} exports a symbol outside namespace imaging: ${name}")
      endif()
    endforeach()
  endforeach()
elseif(NOT EXISTS ${prefix}/lib/libimaging.a OR NOT EXISTS ${prefix}/lib/libimaging-io.a)
  message(FATAL_ERROR "not installed: lib/libimaging.a and lib/libimaging-io.a")
endif()

# The consumer, built and run: with the pkg-config lines (the shared library found at run time
# through the rpath they set, nothing else), and through the CMake package.
function(pkg_config_consumer)
  set(consumer_dir ${WORK_DIR}/pkg-config)
  file(COPY ${SOURCE_DIR}/examples/consumer/main.cpp DESTINATION ${consumer_dir})
  list(JOIN pkg_config_lines "\n" script)
  string(REPLACE "${readme_prefix}" "${prefix}" script "${script}")
  run("pkg-config build" sh -c "${script}" DIR ${consumer_dir})
  set(ENV{LD_LIBRARY_PATH} "")
  run("consumer" ${consumer_dir}/a.out DIR ${consumer_dir})
  set(run_output "${run_output}" PARENT_SCOPE)
endfunction()
if(KIND STREQUAL "pkg-config")
  pkg_config_consumer()
else()
  run("consumer configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/consumer
      -B ${WORK_DIR}/consumer -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix})
  run("consumer build" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
  run("consumer" ${WORK_DIR}/consumer/consumer)
  if(KIND STREQUAL "shared")
    pkg_config_consumer()
  endif()
endif()
message(STATUS "${run_output}")

# drawperf built in the recipe's folder is installed with the library; once the library is newer
# than it (as after a reconfiguration of the folder), the stale copy is not installed.
if(KIND STREQUAL "static")
  run("drawperf build" ${CMAKE_COMMAND} --build ${build} --target drawperf)
  run("install with drawperf" ${CMAKE_COMMAND} --install ${build} --prefix ${WORK_DIR}/with-drawperf)
  if(NOT EXISTS ${WORK_DIR}/with-drawperf/bin/drawperf)
    message(FATAL_ERROR "drawperf, built after the library, was not installed")
  endif()
  file(GLOB library ${build}/libimaging.*)
  file(TOUCH ${library})
  run("install after the library changed" ${CMAKE_COMMAND} --install ${build}
      --prefix ${WORK_DIR}/stale-drawperf)
  if(EXISTS ${WORK_DIR}/stale-drawperf/bin/drawperf)
    message(FATAL_ERROR "a drawperf older than the library it links was installed")
  endif()
  if(NOT run_output MATCHES "Not installing drawperf")
    message(FATAL_ERROR "the install did not say why drawperf was left out:\n${run_output}")
  endif()
endif()
