# A window run plays back to the same game: a random player presses keys and clicks in the
# offscreen window (through SDL's event queue, as a player's input comes) while the window records
# the run to the state folder's last.replay; the recording is then played headless and in the
# window, and all three runs' state hashes (written every 60 frames) must agree.
#   cmake -DCANOPY=path/to/canopy -DWORK=scratch/dir -P window_replay.cmake
# (run with SDL_VIDEODRIVER=offscreen)
cmake_minimum_required(VERSION 3.25)
if(NOT CANOPY OR NOT WORK)
  message(FATAL_ERROR "window_replay.cmake: pass -DCANOPY and -DWORK")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(ENV{XDG_STATE_HOME} ${WORK}/state)
set(ENV{XDG_CONFIG_HOME} ${WORK}/config)
set(replay ${WORK}/state/canopy/last.replay)

function(run what)
  execute_process(COMMAND ${CANOPY} ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status
                  TIMEOUT 240)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (status ${status}):\n${out}\n${err}")
  endif()
endfunction()

run("the recorded window run" --window --random-input --duration 40 --seed 2 --size 640x360
    --state-hash ${WORK}/recorded)
if(NOT EXISTS ${replay})
  message(FATAL_ERROR "the window did not record its run to ${replay}")
endif()
run("the headless replay" --replay ${replay} --state-hash ${WORK}/headless)
run("the window replay" --replay ${replay} --window --size 640x360 --state-hash ${WORK}/window)

# The recording holds what a player does in the window: presses on the interface, the focus going
# and coming back.
file(STRINGS ${replay} presses REGEX "^button ")
file(STRINGS ${replay} focus REGEX "^focus ")
list(LENGTH presses n_presses)
list(LENGTH focus n_focus)
if(n_presses LESS 3 OR n_focus LESS 2)
  message(FATAL_ERROR "the recording (${replay}) holds ${n_presses} button presses and ${n_focus} focus "
                      "changes: the random player did not reach the interface")
endif()
file(STRINGS ${replay} held REGEX "^f .* h\\+ ")
list(LENGTH held n_held)
message(STATUS "recorded: ${n_presses} button presses, ${n_focus} focus changes, ${n_held} steps with "
               "controls newly held")

file(STRINGS ${WORK}/recorded recorded)
list(LENGTH recorded n)
if(n LESS 5)
  message(FATAL_ERROR "only ${n} state hash lines were recorded")
endif()
foreach(way headless window)
  file(STRINGS ${WORK}/${way} replayed)
  if(NOT recorded STREQUAL replayed)
    message(FATAL_ERROR "the ${way} replay's state hashes differ from the recorded window run's "
                        "(${WORK}/recorded and ${WORK}/${way})")
  endif()
endforeach()
