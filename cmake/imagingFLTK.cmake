# Defines imaging::fltk, the FLTK core library as the toolkit's users see it: FLTK's include
# directories and its libraries, as found by find_package(FLTK) just before. The build and the
# installed package both use this file, so the exported imaging target names imaging::fltk and
# carries no path of the machine it was built on.
if(NOT TARGET imaging::fltk)
  # An FLTK built with CMake reports its headers in FLTK_INCLUDE_DIRS (FLTK_INCLUDE_DIR then holds
  # the folder of its CMake files); otherwise the find module's FLTK_INCLUDE_DIR is the one.
  if(FLTK_INCLUDE_DIRS)
    set(_imaging_fltk_includes "${FLTK_INCLUDE_DIRS}")
  else()
    set(_imaging_fltk_includes "${FLTK_INCLUDE_DIR}")
  endif()
  add_library(imaging::fltk INTERFACE IMPORTED)
  set_target_properties(imaging::fltk PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_imaging_fltk_includes}"
    INTERFACE_LINK_LIBRARIES "${FLTK_BASE_LIBRARY};${FLTK_PLATFORM_DEPENDENT_LIBS}")
  unset(_imaging_fltk_includes)
endif()
