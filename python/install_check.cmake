# Installs the Python package alone (component python) under a fresh prefix and imports it from
# there with the interpreter: the module, its Python files, stub and py.typed arrive together in
# <prefix>/<IMAGING_PYTHON_INSTALL_DIR>/imaging. Arguments: BUILD_DIR, PREFIX, INSTALL_DIR, PYTHON.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component python
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()
set(package ${PREFIX}/${INSTALL_DIR}/imaging)
foreach(file __init__.py __init__.pyi py.typed)
  if(NOT EXISTS ${package}/${file})
    message(FATAL_ERROR "${package}/${file} was not installed")
  endif()
endforeach()
set(ENV{PYTHONPATH} ${PREFIX}/${INSTALL_DIR})
execute_process(
  COMMAND ${PYTHON} -c [[
import imaging, os, sys
prefix = os.path.realpath(sys.argv[1])
assert os.path.realpath(imaging.__file__).startswith(prefix), imaging.__file__
a = imaging.create_filled_image(4, 3, 3, 0x102030FF)
assert imaging.invert(a)[0, 0].tolist() == [0xEF, 0xDF, 0xCF]
print("imported", imaging.__file__)
]] ${PREFIX}
  WORKING_DIRECTORY ${PREFIX} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
message(STATUS "${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed package does not import (${rc}):\n${out}")
endif()
