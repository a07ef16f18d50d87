# A test passes only when its program ran to its normal end and said so. Under Wine a program that
# faults after a thread has run can exit with status 0, so no test here is judged by its exit
# status: each must print its runner's own closing report (GoogleTest's "[  PASSED  ] N tests.",
# libFuzzer's "Done N runs"), and fails on any failure or crash report, whatever its status.
set(TARVEK_GTEST_PASSED "\\[  PASSED  \\] [1-9][0-9]* tests?\\.")
set(TARVEK_FUZZ_DONE "Done [0-9]+ runs in [0-9]+ second")
# GoogleTest's failure list; Wine's report of an unhandled exception (it starts its debugger,
# which prints a register dump); the sanitizers' reports, which LeakSanitizer writes only at exit,
# after the closing report.
set(TARVEK_FAILURE_REPORTS
  "\\[  FAILED  \\]|wine: Unhandled|Unhandled exception: |ERROR: [A-Za-z]+Sanitizer|runtime error: ")

# Requires `report` (default: GoogleTest's closing line) from each of the named tests.
function(tarvek_require_report)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "REPORT" "")
  if(NOT arg_REPORT)
    set(arg_REPORT "${TARVEK_GTEST_PASSED}")
  endif()
  set_tests_properties(${arg_UNPARSED_ARGUMENTS} PROPERTIES
    PASS_REGULAR_EXPRESSION "${arg_REPORT}"
    FAIL_REGULAR_EXPRESSION "${TARVEK_FAILURE_REPORTS}")
endfunction()
