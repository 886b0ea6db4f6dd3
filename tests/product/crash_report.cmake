# A crash leaves a report and the next start points at it once: for each signal the handler
# catches, the run dies by that signal, and crash-*.txt names the signal, the version, functions of
# the backtrace and the last lines of the diagnostic log.
#   cmake -DCANOPY=path/to/canopy -DWORK=scratch/dir -P crash_report.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT CANOPY OR NOT WORK)
  message(FATAL_ERROR "crash_report.cmake: pass -DCANOPY and -DWORK")
endif()
file(REMOVE_RECURSE ${WORK})
# A run that dies by a signal cannot remove its temporary settings folder: keep those in WORK.
file(MAKE_DIRECTORY ${WORK}/tmp)
set(ENV{TMPDIR} ${WORK}/tmp)
execute_process(COMMAND ${CANOPY} --version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)

foreach(case "segv;SIGSEGV" "abort;SIGABRT" "fpe;SIGFPE" "bus;SIGBUS" "ill;SIGILL")
  list(GET case 0 sig)
  list(GET case 1 name)
  set(state ${WORK}/${sig})
  set(ENV{XDG_STATE_HOME} ${state})
  execute_process(COMMAND ${CANOPY} --crash-test ${sig}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 120)
  # A process ended by a signal has no exit status: cmake gives the signal's description instead.
  if(status MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${sig}: the run ended with status ${status}, not by its signal\n${err}")
  endif()
  file(GLOB reports ${state}/canopy/crash-*.txt)
  list(LENGTH reports n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "${sig}: expected one crash report in ${state}/canopy, found ${n}\n${err}")
  endif()
  file(READ ${reports} report)
  foreach(expected "${name}" "version: ${version}" "backtrace:" "runCli" "crashing on purpose"
                   "replay of this run:")
    string(FIND "${report}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${sig}: the report ${reports} lacks \"${expected}\":\n${report}")
    endif()
  endforeach()
  # The next start says where the report is, once.
  foreach(run first second)
    execute_process(COMMAND ${CANOPY} --check-content
                    OUTPUT_QUIET ERROR_VARIABLE err_${run} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${sig}: --check-content after the crash failed:\n${err_${run}}")
    endif()
  endforeach()
  string(FIND "${err_first}" "the last run crashed; its report is ${reports}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${sig}: the start after the crash did not point at ${reports}:\n${err_first}")
  endif()
  string(FIND "${err_second}" "crashed" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${sig}: the second start pointed at the report again:\n${err_second}")
  endif()
endforeach()
