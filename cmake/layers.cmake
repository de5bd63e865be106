# Run as a test: the lower layers must not reach up. The simulation and the readers beside it
# are built and fuzzed without the engine, and replays depend on the simulation staying free
# of anything that could make it differ between machines, so a forbidden include fails here
# rather than in review.
#   cmake -DROOT=<source dir> -P layers.cmake

set(rules
  # folder         what its sources may not include
  "notation|engine/,kestrune_game/,kestrune_sim/,json/,nlohmann/,SDL,filament/,spdlog/"
  "json|engine/,kestrune_game/,kestrune_sim/,notation/,SDL,filament/,spdlog/"
  "kestrune_sim|engine/,kestrune_game/,json/,nlohmann/,SDL,filament/,spdlog/,AL/,tbb/")

set(found "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  string(REPLACE "," ";" parts "${parts}")
  list(GET parts 0 folder)
  list(SUBLIST parts 1 -1 forbidden)
  file(GLOB sources "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.hpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
      foreach(prefix IN LISTS forbidden)
        string(FIND "${header}" "${prefix}" at)
        if(at EQUAL 0)
          file(RELATIVE_PATH name "${ROOT}" "${source}")
          string(APPEND found "${name} includes ${header}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(found)
  message(FATAL_ERROR "a lower layer reaches up:\n${found}")
endif()
