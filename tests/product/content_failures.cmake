# Broken content stops the game loudly: exit status 1, the file named on stderr and in the
# diagnostic log, with the game's own log switched off. Each case breaks one copy of the content.
#   cmake -DCANOPY=path/to/canopy -DCONTENT=path/to/content -DWORK=scratch/dir -P content_failures.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT CANOPY OR NOT CONTENT OR NOT WORK)
  message(FATAL_ERROR "content_failures.cmake: pass -DCANOPY, -DCONTENT and -DWORK")
endif()
file(REMOVE_RECURSE ${WORK})

# One case: its name, the file to replace (relative to the content folder; "-" removes the folder),
# the new text, the options and the text stderr must hold.
function(expect_failure name file text options expected)
  set(dir ${WORK}/${name}/content)
  set(state ${WORK}/${name}/state)
  if(file STREQUAL "-")
    set(dir ${WORK}/${name}/no-such-folder)
  else()
    file(COPY ${CONTENT}/ DESTINATION ${dir})
    if(NOT EXISTS ${dir}/${file})
      message(FATAL_ERROR "${name}: the fixture ${file} is not in the content")
    endif()
    file(WRITE ${dir}/${file} "${text}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env CANOPY_CONTENT_DIR=${dir} XDG_STATE_HOME=${state}
                          ${CANOPY} ${options}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 240)
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "${name}: exit status ${status}, expected 1\n${out}\n${err}")
  endif()
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: stderr does not name \"${expected}\":\n${err}")
  endif()
  file(READ ${state}/canopy/canopy.log log)
  string(FIND "${log}" "content error: " at_log)
  string(FIND "${log}" "${expected}" at_name)
  if(at_log EQUAL -1 OR at_name EQUAL -1)
    message(FATAL_ERROR "${name}: the diagnostic log does not hold the content error:\n${log}")
  endif()
endfunction()

expect_failure(missing_folder - "" "--check-content" "content folder is missing")
expect_failure(build_list_syntax build.json "{\"scenes\": [\"Splash\",]}" "--check-content" build.json)
expect_failure(build_list_empty build.json "{\"scenes\": []}" "--check-content" "names no scene")
expect_failure(prefab_syntax prefabs/tiger.json "{," "--check-content" tiger.json)
expect_failure(prefab_syntax_play prefabs/tiger.json "{," "--headless;--autoplay" tiger.json)
expect_failure(include_syntax_play scenes/gameplay/creatures.json "{\"objects\": [" "--headless;--autoplay"
               creatures.json)
# An operation name in content that nothing answers is a load error naming the name and the file.
expect_failure(animation_event_unknown animators/Tiger.json
               "{\"states\": [{\"name\": \"attack\"}], \"events\": [{\"state\": \"attack\", \"op\": \"EnableSfks\"}]}"
               "--check-content" "the animation event \"EnableSfks\" of the animator table \"Tiger\"")
