# quarn_layer(<name> [DEPS <targets>...]): one static library per layer, from every .cc file
# under the layer's folder. A layer without sources yet is an interface library. DEPS names
# every layer (quarn_<layer>) whose headers the layer or its tests include, and the libraries
# it links: scripts/check-layers (a CTest test) fails on an include of an undeclared layer.
function(quarn_layer name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  if(sources)
    add_library(quarn_${name} STATIC ${sources})
    target_link_libraries(quarn_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(quarn_${name} INTERFACE)
    target_link_libraries(quarn_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()
