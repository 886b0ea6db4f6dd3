# Without a display the game does not play the bot in its place: it says how to run headless and
# exits 1.
#   cmake -DCANOPY=path/to/canopy -DWORK=scratch/dir -P no_display.cmake
cmake_minimum_required(VERSION 3.25)
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
unset(ENV{SDL_VIDEODRIVER})
set(ENV{XDG_STATE_HOME} ${WORK}/state)
set(ENV{XDG_CONFIG_HOME} ${WORK}/config)
set(ENV{XDG_DATA_HOME} ${WORK}/data)
execute_process(COMMAND ${CANOPY} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 60)
string(FIND "${err}" "canopy --headless --autoplay" at)
if(NOT status EQUAL 1 OR at EQUAL -1 OR NOT out STREQUAL "")
  message(FATAL_ERROR "canopy with no display: status ${status}\nstdout:\n${out}\nstderr:\n${err}")
endif()
