# find_package(Pelmor): the texture converter as the imported executable
# Pelmor::convert, and pelmor_add_textures() to compress a game's pictures at
# build time; with libpelmor-dev installed, the C library as Pelmor::pelmor
# (find_package(Pelmor REQUIRED COMPONENTS library) insists on it).
#
#   pelmor_add_textures(<target> SOURCES <picture>... [OUTPUT_DIR <dir>]
#                       [QUALITY default|best|max] [MIPMAP])
#
# adds the target <target> (built by default) with one texture for every
# picture source (.bmp, .png, .jpg, .jpeg, .webp, .gif, .tga): <dir>/<the
# source's path below the current source folder, its ending replaced by
# vqt>. <dir> is relative to
# the current binary folder; by default "textures". Each texture is its own
# build step, so make -jN and ninja compress them side by side, each on one
# core, and build one again only when its picture (or the converter)
# changes. The target's property PELMOR_TEXTURES lists the textures.

include("${CMAKE_CURRENT_LIST_DIR}/PelmorTargets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/PelmorLibraryTargets.cmake" OPTIONAL
  RESULT_VARIABLE _pelmor_library)
set(Pelmor_library_FOUND FALSE)
if(_pelmor_library)
  set(Pelmor_library_FOUND TRUE)
endif()
unset(_pelmor_library)
foreach(_pelmor_component IN LISTS Pelmor_FIND_COMPONENTS)
  if(NOT Pelmor_${_pelmor_component}_FOUND AND Pelmor_FIND_REQUIRED_${_pelmor_component})
    set(Pelmor_FOUND FALSE)
    set(Pelmor_NOT_FOUND_MESSAGE "Pelmor's component ${_pelmor_component} is not installed")
  endif()
endforeach()
unset(_pelmor_component)

function(pelmor_add_textures target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "MIPMAP" "OUTPUT_DIR;QUALITY" "SOURCES")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "pelmor_add_textures: unknown arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "pelmor_add_textures: no SOURCES for ${target}")
  endif()
  if(NOT ARG_QUALITY)
    set(ARG_QUALITY default)
  endif()
  if(NOT ARG_QUALITY MATCHES "^(default|best|max)$")
    message(FATAL_ERROR "pelmor_add_textures: QUALITY must be default, best or max, not ${ARG_QUALITY}")
  endif()
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR textures)
  endif()
  get_filename_component(out_dir "${ARG_OUTPUT_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(options -q --threads 1 --quality ${ARG_QUALITY})
  if(ARG_MIPMAP)
    list(APPEND options -m)
  endif()

  set(textures)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    string(TOLOWER "${source}" lower)
    if(NOT lower MATCHES "\\.(bmp|png|jpg|jpeg|webp|gif|tga)$")
      message(FATAL_ERROR "pelmor_add_textures: ${source} is not a picture")
    endif()
    # Folders below the source folder are mirrored, so a/x.png and b/x.png
    # do not collide; a picture from elsewhere goes in at the top.
    file(RELATIVE_PATH relative "${CMAKE_CURRENT_SOURCE_DIR}" "${source}")
    if(relative MATCHES "^\\.\\./" OR IS_ABSOLUTE "${relative}")
      get_filename_component(relative "${source}" NAME)
    endif()
    # The ending replaced as the converter replaces it: "jpeg" and "webp"
    # whole, the last three characters of any other.
    string(REGEX REPLACE "([jJ][pP][eE][gG]|[wW][eE][bB][pP]|...)$" "vqt" relative "${relative}")
    set(texture "${out_dir}/${relative}")
    if(texture IN_LIST textures)
      message(FATAL_ERROR "pelmor_add_textures: two sources give ${texture}")
    endif()
    get_filename_component(folder "${texture}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    add_custom_command(OUTPUT "${texture}"
      COMMAND Pelmor::convert ${options} -o "${texture}" "${source}"
      DEPENDS "${source}" Pelmor::convert
      COMMENT "Compressing texture ${relative}"
      VERBATIM)
    list(APPEND textures "${texture}")
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${textures})
  set_property(TARGET ${target} PROPERTY PELMOR_TEXTURES ${textures})
endfunction()
