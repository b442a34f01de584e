# Writes imaging.pc into the build folder: the toolkit's compile and link flags for projects that
# do not use CMake, FLTK's and the thread library's included. The prefix is found from the .pc file's own place
# (${pcfiledir}), so the file stays right wherever `cmake --install --prefix` puts it. Uses
# imaging::fltk (imagingFLTK.cmake) and -pthread.

# imaging_pc_link_flags(<out> <item>...): linker flags for libraries as CMake knows them (imported
# targets, full paths, bare names, flags).
function(imaging_pc_link_flags out)
  set(flags "")
  foreach(item IN LISTS ARGN)
    if(TARGET ${item})
      get_target_property(location ${item} IMPORTED_LOCATION)
      if(NOT location)
        get_target_property(configs ${item} IMPORTED_CONFIGURATIONS)
        list(GET configs 0 config)
        get_target_property(location ${item} IMPORTED_LOCATION_${config})
      endif()
      set(item "${location}")
    endif()
    if(item MATCHES "^-")
      list(APPEND flags "${item}")
    elseif(IS_ABSOLUTE "${item}" AND item MATCHES "/lib([^/]+)\\.(so|a)(\\.[0-9.]+)?$")
      get_filename_component(dir "${item}" DIRECTORY)
      if(NOT dir IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
        list(APPEND flags "-L${dir}")
      endif()
      list(APPEND flags "-l${CMAKE_MATCH_1}")
    elseif(item)
      list(APPEND flags "-l${item}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES flags)
  list(JOIN flags " " flags)
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

get_target_property(IMAGING_PC_FLTK_INCLUDES imaging::fltk INTERFACE_INCLUDE_DIRECTORIES)
get_target_property(IMAGING_PC_FLTK_LIBRARIES imaging::fltk INTERFACE_LINK_LIBRARIES)
set(IMAGING_PC_CFLAGS "")
foreach(dir IN LISTS IMAGING_PC_FLTK_INCLUDES)
  if(NOT dir IN_LIST CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    string(APPEND IMAGING_PC_CFLAGS "-I${dir} ")
  endif()
endforeach()
string(APPEND IMAGING_PC_CFLAGS "-pthread")
imaging_pc_link_flags(IMAGING_PC_LIBS ${IMAGING_PC_FLTK_LIBRARIES})
set(IMAGING_PC_LIBS "-pthread ${IMAGING_PC_LIBS}")

file(RELATIVE_PATH IMAGING_PC_PREFIX_FROM_PCFILEDIR
     "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" IMAGING_PC_PREFIX_FROM_PCFILEDIR "${IMAGING_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/imaging.pc.in ${PROJECT_BINARY_DIR}/imaging.pc @ONLY)

# imaging-io.pc: the file layer; requires imaging. Its own libraries (libspng, libjpeg, zlib,
# libdeflate, libwebp, libwebpdemux, libwebpmux, libtiff, giflib, lcms2) are listed in Libs.private; when the library
# is static they are in Libs too, so that the plain `pkg-config --libs imaging-io` links, as
# imaging.pc does with FLTK.
foreach(dep spng jpeg zlib deflate webp webpdemux webpmux tiff gif lcms2)
  get_target_property(_imaging_io_dep imaging::${dep} INTERFACE_LINK_LIBRARIES)
  list(APPEND _imaging_io_deps ${_imaging_io_dep})
endforeach()
imaging_pc_link_flags(IMAGING_IO_PC_PRIVATE ${_imaging_io_deps})
unset(_imaging_io_deps)
unset(_imaging_io_dep)
get_target_property(_imaging_io_type imaging_io TYPE)
if(_imaging_io_type STREQUAL "STATIC_LIBRARY")
  set(IMAGING_IO_PC_LIBS "${IMAGING_IO_PC_PRIVATE}")
else()
  set(IMAGING_IO_PC_LIBS "")
endif()
unset(_imaging_io_type)
configure_file(${CMAKE_CURRENT_LIST_DIR}/imaging-io.pc.in ${PROJECT_BINARY_DIR}/imaging-io.pc @ONLY)
