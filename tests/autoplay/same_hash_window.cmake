# Plays scenario scripts headless and in the (offscreen) window with --state-hash and checks that
# both runs wrote the same state hash lines: the window run of a script plays the same fixed frames
# and draws without touching the game state.
#   cmake -DCANOPY=path/to/canopy "-DSCRIPTS=a.scn;b.scn" -P same_hash_window.cmake
# The caller's environment picks the video driver (SDL_VIDEODRIVER=offscreen in CI).
if(NOT CANOPY OR NOT SCRIPTS)
  message(FATAL_ERROR "same_hash_window.cmake: pass -DCANOPY=<the canopy program> and -DSCRIPTS=<files>")
endif()
set(out ${CMAKE_CURRENT_BINARY_DIR})
foreach(mode headless window)
  execute_process(COMMAND ${CANOPY} --${mode} --script ${SCRIPTS} --state-hash ${out}/state_hash_${mode}.txt
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the ${mode} run of the scripts failed (status ${status}):\n${output}\n${errors}")
  endif()
  file(STRINGS ${out}/state_hash_${mode}.txt hashes_${mode})
endforeach()
list(LENGTH hashes_headless lines)
list(LENGTH hashes_window window_lines)
if(lines EQUAL 0)
  message(FATAL_ERROR "the headless run wrote no state hash lines to ${out}/state_hash_headless.txt")
endif()
if(NOT hashes_headless STREQUAL hashes_window)
  set(first "")
  foreach(i RANGE 0 ${lines})
    if(i LESS lines AND i LESS window_lines)
      list(GET hashes_headless ${i} a)
      list(GET hashes_window ${i} b)
      if(NOT a STREQUAL b)
        set(first "headless \"${a}\", window \"${b}\"")
        break()
      endif()
    endif()
  endforeach()
  message(FATAL_ERROR "the window run hashed the game state differently from the headless run "
                      "(${lines} vs ${window_lines} lines; first difference: ${first}); both are in "
                      "${out}/state_hash_{headless,window}.txt")
endif()
message(STATUS "headless and window runs wrote the same ${lines} state hashes")
