# Run as a test: the lower layers must not reach up. The simulation and the readers beside it
# are built and fuzzed without the engine, and replays depend on the simulation staying free
# of anything that could make it differ between machines, so a forbidden include fails here
# rather than in review.
#   cmake -DROOT=<source dir> -P layers.cmake

cmake_policy(VERSION 3.25)

set(rules
  # folder | what its sources may not include | what they may include all the same
  "notation|engine/,kestrune_game/,kestrune_sim/,json/,nlohmann/,SDL,filament/,spdlog/|"
  "json|engine/,kestrune_game/,kestrune_sim/,notation/,SDL,filament/,spdlog/|"
  "kestrune_sim|engine/,kestrune_game/,json/,nlohmann/,SDL,filament/,spdlog/,AL/,tbb/|"
  # The game's records and rules, read and fuzzed without a window: nothing of the engine and
  # nothing of the game's folders above them but the test helpers.
  "kestrune_game/core|engine/,kestrune_game/,SDL,filament/,spdlog/,AL/,tbb/,backend/,utils/,math/|kestrune_game/core/,kestrune_game/testing/"
  "engine|kestrune_game/|")

set(found "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" fields "${rule}")
  list(GET fields 0 folder)
  list(GET fields 1 forbidden)
  list(GET fields 2 allowed)
  string(REPLACE "," ";" forbidden "${forbidden}")
  string(REPLACE "," ";" allowed "${allowed}")
  file(GLOB_RECURSE sources "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.hpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
      set(excused FALSE)
      foreach(prefix IN LISTS allowed)
        string(FIND "${header}" "${prefix}" at)
        if(at EQUAL 0)
          set(excused TRUE)
        endif()
      endforeach()
      foreach(prefix IN LISTS forbidden)
        string(FIND "${header}" "${prefix}" at)
        if(at EQUAL 0 AND NOT excused)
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
