# Plays the game twice with the same seed and checks that the two accounts are the same, byte for
# byte, and that both runs completed the game.
#   cmake -DCANOPY=path/to/canopy -DARGS="--die;--seed;3" -P same_account.cmake
if(NOT CANOPY)
  message(FATAL_ERROR "same_account.cmake: pass -DCANOPY=<the canopy program>")
endif()
foreach(run 1 2)
  execute_process(COMMAND ${CANOPY} --headless --autoplay ${ARGS}
                  OUTPUT_VARIABLE account_${run} ERROR_VARIABLE errors_${run} RESULT_VARIABLE status_${run})
  if(NOT status_${run} EQUAL 0)
    message(FATAL_ERROR "autoplay run ${run} did not complete the game (status ${status_${run}}):\n"
                        "${account_${run}}\n${errors_${run}}")
  endif()
endforeach()
if(NOT account_1 STREQUAL account_2)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/autoplay_account_1.txt "${account_1}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/autoplay_account_2.txt "${account_2}")
  message(FATAL_ERROR "two runs with the same seed gave different accounts; both are in "
                      "${CMAKE_CURRENT_BINARY_DIR}/autoplay_account_{1,2}.txt")
endif()
string(LENGTH "${account_1}" size)
message(STATUS "the same account twice (${size} bytes)")
