# A headless run maps none of the window's libraries (SDL, GL, the UI toolkit, the model reader,
# audio) nor the window module: the dynamic loader's report of a headless content check names
# none of them.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_DEBUG=libs ${CANOPY} --headless --check-content
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "canopy --headless --check-content failed (${rc}):\n${out}\n${err}")
endif()
string(REGEX MATCHALL "calling init: [^\n]*" loaded "${err}")
if(NOT loaded)
  message(FATAL_ERROR "the dynamic loader reported no libraries:\n${err}")
endif()
foreach(lib ${loaded})
  if(lib MATCHES "SDL|libGL|libEGL|libOpenGL|imgui|assimp|asound|pulse|canopy_window")
    message(FATAL_ERROR "a headless run loaded a window library: ${lib}")
  endif()
endforeach()
list(LENGTH loaded n)
message(STATUS "headless run: ${n} libraries, none of the window's")
