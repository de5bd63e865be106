# Compiling Filament materials at build time.
#
#   kestrune_materials(<target> SOURCES a.mat b.mat... [HEADER <dir>])
#
# Compiles every source with matc for the desktop OpenGL backend into
# ${KESTRUNE_ASSET_OUTPUT}/materials/<name>.filamat, the build's asset output that the
# renderer searches. With HEADER, also writes <dir>/materials/<name>.inc, a byte list to
# embed with #include. <target> is a custom target that the caller can depend on.

set(KESTRUNE_ASSET_OUTPUT ${CMAKE_BINARY_DIR}/assets CACHE PATH "Where the build writes generated assets")
find_program(KESTRUNE_MATC matc REQUIRED)

# Code shared by materials through #include; a change to it compiles them all again.
file(GLOB KESTRUNE_MATERIAL_INCLUDES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/materials/*.fs)

function(kestrune_materials target)
  cmake_parse_arguments(ARG "" "HEADER" "SOURCES" ${ARGN})
  set(outputs)
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(name ${src} NAME_WE)
    set(blob ${KESTRUNE_ASSET_OUTPUT}/materials/${name}.filamat)
    add_custom_command(OUTPUT ${blob}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTRUNE_ASSET_OUTPUT}/materials
      COMMAND ${KESTRUNE_MATC} -p desktop -a opengl -o ${blob} ${abs}
      DEPENDS ${abs} ${KESTRUNE_MATERIAL_INCLUDES}
      COMMENT "Compiling material ${name}"
      VERBATIM)
    list(APPEND outputs ${blob})
    if(ARG_HEADER)
      set(inc ${ARG_HEADER}/materials/${name}.inc)
      add_custom_command(OUTPUT ${inc}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_HEADER}/materials
        COMMAND ${KESTRUNE_MATC} -p desktop -a opengl -f header -o ${inc} ${abs}
        DEPENDS ${abs} ${KESTRUNE_MATERIAL_INCLUDES}
        COMMENT "Embedding material ${name}"
        VERBATIM)
      list(APPEND outputs ${inc})
    endif()
  endforeach()
  add_custom_target(${target} DEPENDS ${outputs})
endfunction()
