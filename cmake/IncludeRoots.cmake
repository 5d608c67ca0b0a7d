# ov_include_roots(TARGET [BASE dir] [PUBLIC area...] [PRIVATE area...])
#
# Gives TARGET include roots that hold only the listed areas, so that the build refuses any include of
# another layer: "#include "<area>/x.h"" resolves for a listed area and for no other. Each root is a
# folder of the build tree, ${CMAKE_BINARY_DIR}/include_roots/TARGET/{public,private}, with one
# symbolic link per area to BASE/<area> (BASE defaults to src/; an area is a folder, possibly nested as
# biz/streaming, or a single header).
# PUBLIC areas are seen by TARGET and by whatever links it, in the build tree only (an installed SDK
# exports its public C headers alone); PRIVATE areas by TARGET alone. On an interface library, PUBLIC
# areas are its interface.
#
#   ov_include_roots(ov_rtmp PUBLIC rtmp)                         # the layer above may include rtmp/...
#   ov_include_roots(orvia_ipc_streaming PUBLIC biz/streaming PRIVATE biz/streaming_internals)
function(ov_include_roots target)
  cmake_parse_arguments(ARG "" "BASE" "PUBLIC;PRIVATE" ${ARGN})
  if(NOT ARG_BASE)
    set(ARG_BASE ${PROJECT_SOURCE_DIR}/src)
  endif()
  foreach(scope PUBLIC PRIVATE)
    if(NOT ARG_${scope})
      continue()
    endif()
    string(TOLOWER ${scope} folder)
    set(root ${CMAKE_BINARY_DIR}/include_roots/${target}/${folder})
    foreach(area IN LISTS ARG_${scope})
      if(NOT EXISTS ${ARG_BASE}/${area})
        message(FATAL_ERROR "ov_include_roots(${target}): no ${ARG_BASE}/${area}")
      endif()
      get_filename_component(parent ${root}/${area} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${ARG_BASE}/${area} ${root}/${area} SYMBOLIC)
    endforeach()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL INTERFACE_LIBRARY)
      set(scope INTERFACE)
    endif()
    target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}>)
  endforeach()
endfunction()
