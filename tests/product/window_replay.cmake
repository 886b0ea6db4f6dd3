# A window run plays back to the same game: a random player presses keys and clicks in the
# offscreen window (through SDL's event queue, as a player's input comes) while the window records
# the run to the state folder's last.replay; the recording is then played headless and in the
# window, and all three runs' state hashes (written every 60 frames) must agree. Once for a fresh
# install (the age gate first), once for a returning player (a store with the answers in it).
#   cmake -DCANOPY=path/to/canopy -DWORK=scratch/dir -P window_replay.cmake
# (run with SDL_VIDEODRIVER=offscreen)
cmake_minimum_required(VERSION 3.25)
if(NOT CANOPY OR NOT WORK)
  message(FATAL_ERROR "window_replay.cmake: pass -DCANOPY and -DWORK")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(ENV{XDG_CONFIG_HOME} ${WORK}/config)

function(run what)
  execute_process(COMMAND ${CANOPY} ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status
                  TIMEOUT 240)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (status ${status}):\n${out}\n${err}")
  endif()
endfunction()

# record_and_replay(NAME SEED SECONDS [options of the recorded run...])
function(record_and_replay name seed seconds)
  set(dir ${WORK}/${name})
  set(ENV{XDG_STATE_HOME} ${dir}/state)
  set(replay ${dir}/state/canopy/last.replay)
  # The recording must hold what a player does in the window: presses on the interface, the focus
  # going and coming back. The random player's pace is the window's: on a machine so loaded that
  # the first run's frames were too few to reach the interface, the run is made once more, longer.
  foreach(attempt 1 2)
    file(REMOVE_RECURSE ${dir}/state ${dir}/recorded)
    run("${name}: the recorded window run" --window --random-input --duration ${seconds} --seed ${seed}
        --size 640x360 --state-hash ${dir}/recorded ${ARGN})
    if(NOT EXISTS ${replay})
      message(FATAL_ERROR "${name}: the window did not record its run to ${replay}")
    endif()
    file(STRINGS ${replay} presses REGEX "^button ")
    file(STRINGS ${replay} focus REGEX "^focus ")
    file(STRINGS ${replay} held REGEX "^f .* h\\+ ")
    list(LENGTH presses n_presses)
    list(LENGTH focus n_focus)
    list(LENGTH held n_held)
    if(n_presses GREATER_EQUAL 3 AND n_focus GREATER_EQUAL 2)
      break()
    endif()
    if(attempt EQUAL 2)
      message(FATAL_ERROR "${name}: the recording (${replay}) holds ${n_presses} button presses and "
                          "${n_focus} focus changes: the random player did not reach the interface")
    endif()
    message(STATUS "${name}: ${n_presses} button presses and ${n_focus} focus changes in ${seconds} s "
                   "(a slow machine); recording again for three times as long")
    math(EXPR seconds "${seconds} * 3")
  endforeach()
  run("${name}: the headless replay" --replay ${replay} --state-hash ${dir}/headless)
  run("${name}: the window replay" --replay ${replay} --window --size 640x360 --state-hash ${dir}/window)
  message(STATUS "${name}: recorded ${n_presses} button presses, ${n_focus} focus changes, ${n_held} "
                 "steps with controls newly held")

  file(STRINGS ${dir}/recorded recorded)
  list(LENGTH recorded n)
  if(n LESS 5)
    message(FATAL_ERROR "${name}: only ${n} state hash lines were recorded")
  endif()
  foreach(way headless window)
    file(STRINGS ${dir}/${way} replayed)
    if(NOT recorded STREQUAL replayed)
      message(FATAL_ERROR "${name}: the ${way} replay's state hashes differ from the recorded window "
                          "run's (${dir}/recorded and ${dir}/${way})")
    endif()
  endforeach()
endfunction()

record_and_replay(fresh 2 30)

# A returning player: the age and consent answered, so the first scene's set-up differs from a
# fresh install's (and the recording starts from that store).
file(WRITE ${WORK}/returning.scn "prefs.set PlayerAge int 20\nprefs.set isConsentYes int 1\n")
run("the returning player's store" --headless --script ${WORK}/returning.scn --data-dir ${WORK}/returning/data)
record_and_replay(returning 4 20 --data-dir ${WORK}/returning/data)
