# Plays the game twice with the same seed and checks that the two accounts are the same, byte for
# byte, that both runs completed the game, and that the state hashes written every 60 frames are the
# same lines in both runs.
#   cmake -DCANOPY=path/to/canopy -DARGS="--die;--seed;3" -P same_account.cmake
if(NOT CANOPY)
  message(FATAL_ERROR "same_account.cmake: pass -DCANOPY=<the canopy program>")
endif()
set(out ${CMAKE_CURRENT_BINARY_DIR})
foreach(run 1 2)
  execute_process(COMMAND ${CANOPY} --headless --autoplay ${ARGS} --state-hash ${out}/autoplay_hash_${run}.txt
                  OUTPUT_VARIABLE account_${run} ERROR_VARIABLE errors_${run} RESULT_VARIABLE status_${run})
  if(NOT status_${run} EQUAL 0)
    message(FATAL_ERROR "autoplay run ${run} did not complete the game (status ${status_${run}}):\n"
                        "${account_${run}}\n${errors_${run}}")
  endif()
endforeach()
if(NOT account_1 STREQUAL account_2)
  file(WRITE ${out}/autoplay_account_1.txt "${account_1}")
  file(WRITE ${out}/autoplay_account_2.txt "${account_2}")
  message(FATAL_ERROR "two runs with the same seed gave different accounts; both are in "
                      "${out}/autoplay_account_{1,2}.txt")
endif()
file(STRINGS ${out}/autoplay_hash_1.txt hashes_1)
file(STRINGS ${out}/autoplay_hash_2.txt hashes_2)
list(LENGTH hashes_1 lines)
if(lines EQUAL 0)
  message(FATAL_ERROR "the autoplay wrote no state hash lines to ${out}/autoplay_hash_1.txt")
endif()
if(NOT hashes_1 STREQUAL hashes_2)
  foreach(line IN LISTS hashes_1)
    list(FIND hashes_2 "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "two runs with the same seed hashed the game state differently, first at "
                          "\"${line}\"; both are in ${out}/autoplay_hash_{1,2}.txt")
    endif()
  endforeach()
  message(FATAL_ERROR "two runs with the same seed wrote different state hash lines; both are in "
                      "${out}/autoplay_hash_{1,2}.txt")
endif()
string(LENGTH "${account_1}" size)
message(STATUS "the same account twice (${size} bytes) and the same ${lines} state hashes")
