# One asset folder for the program: the generators write into ${KESTRUNE_ASSET_OUTPUT} and
# the hand-made files of assets/ are copied in beside them (configure_file re-copies a file
# that changes). The program finds the folder as "assets" beside its executable, so the
# build links one there; an installed tree gets a real copy beside the installed program.
file(GLOB_RECURSE source_assets CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/assets ${PROJECT_SOURCE_DIR}/assets/*)
foreach(f IN LISTS source_assets)
  configure_file(${PROJECT_SOURCE_DIR}/assets/${f} ${KESTRUNE_ASSET_OUTPUT}/${f} COPYONLY)
endforeach()

function(kestrune_asset_folder_beside target)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ln -sfn ${KESTRUNE_ASSET_OUTPUT}
                             $<TARGET_FILE_DIR:${target}>/assets
                     VERBATIM)
  install(TARGETS ${target} RUNTIME DESTINATION .)
  install(DIRECTORY ${KESTRUNE_ASSET_OUTPUT}/ DESTINATION assets)
endfunction()
