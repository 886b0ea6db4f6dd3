# The installed game runs with no build tree: install into a scratch prefix, move the whole tree
# elsewhere, then check the content and play a short headless run from there. The desktop files
# are where a desktop looks for them and pass the validators that are present.
#   cmake -DBUILD=build/dir -DWORK=scratch/dir -DAPP_ID=org.example.App -P install.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT BUILD OR NOT WORK OR NOT APP_ID)
  message(FATAL_ERROR "install.cmake: pass -DBUILD, -DWORK and -DAPP_ID")
endif()
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix
                OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${err}")
endif()
file(RENAME ${WORK}/prefix ${WORK}/moved)
set(root ${WORK}/moved)
foreach(f bin/canopy share/canopy/content/build.json share/applications/${APP_ID}.desktop
          share/metainfo/${APP_ID}.metainfo.xml share/icons/hicolor/scalable/apps/${APP_ID}.svg
          share/man/man6/canopy.6 share/doc/canopy/LICENSE)
  if(NOT EXISTS ${root}/${f})
    message(FATAL_ERROR "the installed tree lacks ${f}")
  endif()
endforeach()

# Nothing may lead back to the build: no content or baked folder from the environment.
unset(ENV{CANOPY_CONTENT_DIR})
unset(ENV{CANOPY_BAKED_DIR})
set(ENV{XDG_STATE_HOME} ${WORK}/state)
set(ENV{XDG_DATA_HOME} ${WORK}/data)
set(ENV{XDG_CONFIG_HOME} ${WORK}/config)
execute_process(COMMAND ${root}/bin/canopy --version OUTPUT_VARIABLE out RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT out MATCHES "^canopy [0-9]+\\.[0-9]+\\.[0-9]+\n$")
  message(FATAL_ERROR "--version printed \"${out}\" (status ${status})")
endif()
execute_process(COMMAND ${root}/bin/canopy --check-content OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE status)
string(FIND "${out}" "in ${root}/share/canopy/content" at)
if(NOT status EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "--check-content from the moved tree (status ${status}):\n${out}\n${err}")
endif()
execute_process(COMMAND ${root}/bin/canopy --headless --random-input --duration 20 --seed 4
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 240)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "a headless run from the moved tree failed (status ${status}):\n${out}\n${err}")
endif()
file(READ ${WORK}/state/canopy/canopy.log log)
string(FIND "${log}" "baked data: ${root}/share/canopy/baked" at)
if(at EQUAL -1)
  # The soak's throwaway store keeps the paths out of the log; the first frame of a player's start has them.
  execute_process(COMMAND ${root}/bin/canopy --headless --exit-after-first-frame OUTPUT_QUIET ERROR_QUIET)
  file(READ ${WORK}/state/canopy/canopy.log log)
  string(FIND "${log}" "baked data: ${root}/share/canopy/baked" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the moved tree does not read its own baked data:\n${log}")
  endif()
endif()

find_program(DESKTOP_VALIDATE desktop-file-validate)
if(DESKTOP_VALIDATE)
  execute_process(COMMAND ${DESKTOP_VALIDATE} ${root}/share/applications/${APP_ID}.desktop
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate:\n${out}${err}")
  endif()
endif()
find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net ${root}/share/metainfo/${APP_ID}.metainfo.xml
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate:\n${out}${err}")
  endif()
endif()
