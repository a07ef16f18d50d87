# A test passes only when its program ran to its normal end, said so, and exited with status 0:
# cmake/tests/judge-test.cmake runs each test and gives the verdict, so that neither a report alone
# nor a status alone can pass it. Under Wine a program that faults after a thread has run can exit
# with status 0; a program can print its report and fail after it (a comparison after check's
# summary, a non-zero exit). The closing reports: GoogleTest's "[  PASSED  ] N tests.", libFuzzer's
# "Done N runs", and "N passed, 0 failed" of the project's own scripts.
set(TARVEK_GTEST_PASSED "\\[  PASSED  \\] [1-9][0-9]* tests?\\.")
set(TARVEK_FUZZ_DONE "Done [0-9]+ runs in [0-9]+ second")
set(TARVEK_COUNT_PASSED "(^|\n)[0-9]+ passed, 0 failed")
# GoogleTest's failure list; Wine's report of an unhandled exception (it starts its debugger,
# which prints a register dump); the sanitizers' reports, which LeakSanitizer writes only at exit,
# after the closing report.
set(TARVEK_FAILURE_REPORTS
  "\\[  FAILED  \\]|wine: Unhandled|Unhandled exception: |ERROR: [A-Za-z]+Sanitizer|runtime error: ")

# tarvek_add_test(NAME [WINDOWS] [REPORT regex] [FAILURES regex] COMMAND word...)
# Registers a test judged as above; REPORT defaults to GoogleTest's closing line, FAILURES (added
# to the usual failure reports) to none. WINDOWS: the first word is a Windows program of this
# build, run under Wine (the build's emulator).
function(tarvek_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WINDOWS" "REPORT;FAILURES" "COMMAND")
  if(NOT arg_REPORT)
    set(arg_REPORT "${TARVEK_GTEST_PASSED}")
  endif()
  set(failures "${TARVEK_FAILURE_REPORTS}")
  if(arg_FAILURES)
    string(APPEND failures "|${arg_FAILURES}")
  endif()
  set(command ${arg_COMMAND})
  list(POP_FRONT command program)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  if(arg_WINDOWS)
    set(command ${CMAKE_CROSSCOMPILING_EMULATOR} ${program} ${command})
  else()
    set(command ${program} ${command})
  endif()
  # The expressions go through a file: no quoting of a command line can bend them.
  set(rules ${CMAKE_BINARY_DIR}/test-rules/${name}.cmake)
  file(WRITE ${rules} "set(REPORT [==[${arg_REPORT}]==])\nset(FAILURES [==[${failures}]==])\n")
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -DRULES=${rules}
                                -P ${PROJECT_SOURCE_DIR}/cmake/tests/judge-test.cmake -- ${command})
endfunction()
