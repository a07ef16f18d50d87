# Runs one test command and gives its verdict: passed only when the command's own closing report
# is in its output AND it exited with status 0, and failed on a failure or crash report whatever
# its status. Under Wine a program that faults after a thread has run can exit with status 0, so
# the status alone cannot pass a test; a report printed before a later failure cannot pass it
# either (a comparison after it, a non-zero exit).
#   cmake -DRULES=FILE -P judge-test.cmake -- COMMAND [ARG...]
# FILE sets REPORT (the closing report's regular expression) and FAILURES (failure reports');
# the output is shown as it comes and the verdict is the last line.
include(${RULES})

set(command "")
set(after_dashes FALSE)
foreach(i RANGE 1 ${CMAKE_ARGC})
  if(i EQUAL CMAKE_ARGC)
    break()
  endif()
  if(after_dashes)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(after_dashes TRUE)
  endif()
endforeach()
if(NOT command)
  message(FATAL_ERROR "judge-test: no command after --")
endif()

# A program of the build that the test runs and that is not there (only the harness's targets were
# built, as ./tarvek builds them): one line that says what to build, not the program's own failure.
foreach(word IN LISTS command)
  if(word MATCHES "^/.*(\\.exe|\\.dll|/tarvek-run)$" AND NOT EXISTS "${word}")
    set(preset "the build's preset")
    if(word MATCHES "/build/([^/]+)/")
      set(preset "${CMAKE_MATCH_1}")
    endif()
    message(FATAL_ERROR "judge-test: failed: ${word} is not built; build the tests first: "
                        "cmake --build --preset ${preset} (./tarvek test does)")
  endif()
endforeach()

# One variable for both streams keeps them in the order they were written.
execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out
                ECHO_OUTPUT_VARIABLE ECHO_ERROR_VARIABLE)

if(FAILURES AND out MATCHES "${FAILURES}")
  message(FATAL_ERROR "judge-test: failed: the output holds a failure report (\"${CMAKE_MATCH_0}\")")
endif()
if(NOT status STREQUAL "0")
  if(out MATCHES "${REPORT}")
    message(FATAL_ERROR "judge-test: failed: exit status ${status}, after its closing report")
  endif()
  message(FATAL_ERROR "judge-test: failed: exit status ${status}, and no closing report of success")
endif()
if(NOT out MATCHES "${REPORT}")
  message(FATAL_ERROR "judge-test: failed: exit status 0 but no closing report of success (${REPORT})")
endif()
message("judge-test: passed: its closing report and exit status 0")
