# A recorded run plays back to the same game: record a headless run (random input, or the bot
# playing the whole game), replay it, and compare the state hashes written every 60 frames. A
# replay from another build is refused.
#   cmake -DCANOPY=path/to/canopy -DWORK=scratch/dir -P replay.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT CANOPY OR NOT WORK)
  message(FATAL_ERROR "replay.cmake: pass -DCANOPY and -DWORK")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(record_and_replay name)
  execute_process(COMMAND ${CANOPY} --headless ${ARGN} --record ${WORK}/${name}.replay
                          --state-hash ${WORK}/${name}.recorded
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 240)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name}: the recorded run failed (status ${status}):\n${out}\n${err}")
  endif()
  execute_process(COMMAND ${CANOPY} --replay ${WORK}/${name}.replay --state-hash ${WORK}/${name}.replayed
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 240)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name}: the replay failed (status ${status}):\n${out}\n${err}")
  endif()
  file(STRINGS ${WORK}/${name}.recorded recorded)
  file(STRINGS ${WORK}/${name}.replayed replayed)
  list(LENGTH recorded n)
  if(n LESS 10)
    message(FATAL_ERROR "${name}: only ${n} state hash lines were recorded")
  endif()
  if(NOT recorded STREQUAL replayed)
    message(FATAL_ERROR "${name}: the replay's state hashes differ from the recorded run's "
                        "(${WORK}/${name}.recorded and ${WORK}/${name}.replayed)")
  endif()
endfunction()

record_and_replay(random_input --random-input --duration 90 --seed 7)
record_and_replay(autoplay --autoplay --die --seed 2)

# Another build's replay is refused, and says why.
file(READ ${WORK}/random_input.replay text)
string(REGEX REPLACE "\nbuild [^\n]*\n" "\nbuild 0.0.1 0123456789abcdef\n" text "${text}")
file(WRITE ${WORK}/other_build.replay "${text}")
execute_process(COMMAND ${CANOPY} --replay ${WORK}/other_build.replay OUTPUT_QUIET ERROR_VARIABLE err
                RESULT_VARIABLE status)
string(FIND "${err}" "was recorded by canopy 0.0.1" at)
if(NOT status EQUAL 2 OR at EQUAL -1)
  message(FATAL_ERROR "a replay of another build was not refused (status ${status}):\n${err}")
endif()
