# Defines imaging::spng, imaging::jpeg, imaging::zlib and imaging::lcms2 (Little CMS, colour
# profiles), the libraries the file layer (imaging::io) is built on, as imported interface
# targets: the library's path when it is found,
# its plain name otherwise (the linker then searches for it). The build and the installed package
# both use this file, so the exported imaging::io target names these targets and carries no path
# of the machine it was built on. Only static consumers of imaging::io link them.
foreach(_imaging_dep spng jpeg zlib lcms2)
  if(NOT TARGET imaging::${_imaging_dep})
    if(_imaging_dep STREQUAL "zlib")
      set(_imaging_names z zlib)
      set(_imaging_header zlib.h)
    elseif(_imaging_dep STREQUAL "lcms2")
      set(_imaging_names lcms2)
      set(_imaging_header lcms2.h)
    elseif(_imaging_dep STREQUAL "spng")
      set(_imaging_names spng)
      set(_imaging_header spng.h)
    else()
      set(_imaging_names jpeg)
      set(_imaging_header jpeglib.h)
    endif()
    find_library(IMAGING_${_imaging_dep}_LIBRARY NAMES ${_imaging_names})
    find_path(IMAGING_${_imaging_dep}_INCLUDE_DIR NAMES ${_imaging_header})
    add_library(imaging::${_imaging_dep} INTERFACE IMPORTED)
    if(IMAGING_${_imaging_dep}_LIBRARY)
      set_target_properties(imaging::${_imaging_dep} PROPERTIES
        INTERFACE_LINK_LIBRARIES "${IMAGING_${_imaging_dep}_LIBRARY}")
    else()
      list(GET _imaging_names 0 _imaging_name)
      set_target_properties(imaging::${_imaging_dep} PROPERTIES
        INTERFACE_LINK_LIBRARIES "${_imaging_name}")
    endif()
    if(IMAGING_${_imaging_dep}_INCLUDE_DIR)
      set_target_properties(imaging::${_imaging_dep} PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${IMAGING_${_imaging_dep}_INCLUDE_DIR}")
    endif()
  endif()
endforeach()
unset(_imaging_dep)
unset(_imaging_names)
unset(_imaging_name)
unset(_imaging_header)
