# Each arena's probe, captured by the built game itself into the build's asset folder, so
# that a first fight is lit by its arena's surroundings. A capture redraws the arena, so it
# runs again only when the arena's file or scene changes, not on every change of the
# program; two at a time keep a shared machine usable. Off with -DKESTRUNE_PROBES=OFF.
option(KESTRUNE_PROBES "Capture the arena probes during the build" ON)
if(KESTRUNE_PROBES)
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS kestrune_probes=2)
  set(arena_probes)
  foreach(id IN LISTS KESTRUNE_ARENA_IDS)
    set(probe ${KESTRUNE_ASSET_OUTPUT}/arenas/${id}.probe)
    add_custom_command(OUTPUT ${probe}
      COMMAND ${CMAKE_COMMAND} -E env KESTRUNE_BUILD=${CMAKE_BINARY_DIR} KESTRUNE_PROBES_OUT=${KESTRUNE_ASSET_OUTPUT}/arenas
              bash ${PROJECT_SOURCE_DIR}/scripts/probes.sh ${id}
      DEPENDS ${PROJECT_SOURCE_DIR}/assets/arenas/${id}.ron ${KESTRUNE_ASSET_OUTPUT}/arenas/${id}.glb
              ${PROJECT_SOURCE_DIR}/scripts/probes.sh
      COMMENT "Capturing the probe of the arena ${id}"
      JOB_POOL kestrune_probes
      VERBATIM)
    list(APPEND arena_probes ${probe})
  endforeach()
  add_custom_target(arena_probes ALL DEPENDS ${arena_probes})
  # The capture runs the whole program on its assets.
  add_dependencies(arena_probes kestrune arena_scenes fighter_models audio_assets effect_pieces ui_pictures)
endif()
