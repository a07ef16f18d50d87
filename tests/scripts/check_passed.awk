# Whether a report of tarvek-host check says that every rule passed (exit status 0); where it does
# not, the rules that failed, each with the lines below it (its reason wrapped onto them, its
# detail), on standard error: a test that needs check to pass says which rule failed and why.
#   awk -f tests/scripts/check_passed.awk REPORT
/^FAIL / { show = 1; print > "/dev/stderr"; next }
/^ / && show { print > "/dev/stderr"; next }
{ show = 0 }
/^[0-9]+ rules?: [0-9]+ passed, 0 failed$/ { passed = 1 }
END { if (!passed) print "check: not every rule passed" > "/dev/stderr"; exit passed ? 0 : 1 }
