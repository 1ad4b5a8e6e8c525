# quarn_layer(<name> [DEPS <targets>...] [PUBLIC_HEADERS <paths>...]): one static library per
# layer, from every .cc file under the layer's folder. A layer without sources yet is an
# interface library. DEPS names every layer (quarn_<layer>) whose headers the layer or its tests
# include, and the libraries it links. PUBLIC_HEADERS names the headers (paths below the
# layer's folder; one ending in "/" names a folder) that other layers' sources may include;
# without it every header is public. scripts/check-layers (a CTest test) fails on an include
# of an undeclared layer or of a header another layer keeps to itself.
function(quarn_layer name)
  cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_HEADERS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  if(sources)
    add_library(quarn_${name} STATIC ${sources})
    target_link_libraries(quarn_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(quarn_${name} INTERFACE)
    target_link_libraries(quarn_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# quarn_sublayer(<layer>/<folder> DEPS <layer>/<folder>... <layer>...): a folder of a layer as a
# layer of its own inside it. Its sources include, from their own layer, only the folder's
# headers, the layer root's and those of the folders named; from other layers, only the layers
# named. The build compiles the folder into its layer's library; the declaration is read by
# scripts/check-layers alone.
function(quarn_sublayer folder)
endfunction()
