/*
 * Dispatches each kind of answer through a constant table of function pointers: the form's numeric
 * value picks the entry, and the public function calls one slot of it. Four of the five append to
 * the caller's string; the batch one instead returns a writer for the caller to run per row. No
 * state is kept between calls.
 */
#include "host/harness/portable/form_writers.h"

#include <cstddef>
#include <iterator>

namespace tarvek::host {
namespace {

// Each member is called through WritersOf.
struct FormWriters {
  // cppcheck-suppress unusedStructMember
  RowWriterFunction (*batch)(contract::Kind result);
  // cppcheck-suppress unusedStructMember
  void (*call)(std::string&, const RowFunction&, const Row&);
  // cppcheck-suppress unusedStructMember
  void (*listing)(std::string&, const Listing&);
  // cppcheck-suppress unusedStructMember
  void (*verdict)(std::string&, const Verdict&);
  // cppcheck-suppress unusedStructMember
  void (*verdictCount)(std::string&, int rules, int failed);
};

// call's answer in JSON: the batch's row.
void AppendJsonCall(std::string& out, const RowFunction& f, const Row& row) {
  // The table's slot takes a string while the row writer takes a sink, so this wraps one in the
  // other.
  RowSink sink(out);
  AppendJsonRow(sink, f, row);
}

// One entry per OutputForm, in its order.
constexpr FormWriters kWriters[] = {
    {TsvRowWriter, AppendCallText, AppendListingText, AppendVerdictText, AppendVerdictCountText},
    {JsonRowWriter, AppendJsonCall, AppendListingJson, AppendVerdictJson, AppendVerdictCountJson},
};
// The array's size comes from its initialisers, so a missing entry fails here; swapped entries
// would still compile.
static_assert(std::size(kWriters) == static_cast<std::size_t>(OutputForm::kFormCount),
              "a writer entry for each form");

// No range check: kFormCount would index past the end.
const FormWriters& WritersOf(OutputForm form) { return kWriters[static_cast<std::size_t>(form)]; }

}  // namespace

// Only the result kind of f is used, not its name or arguments.
RowWriterFunction BatchRowWriter(OutputForm form, const RowFunction& f) {
  return WritersOf(form).batch(f.result);
}
void AppendCallRow(std::string& out, OutputForm form, const RowFunction& f, const Row& row) {
  WritersOf(form).call(out, f, row);
}
void AppendListing(std::string& out, OutputForm form, const Listing& listing) {
  WritersOf(form).listing(out, listing);
}
void AppendVerdict(std::string& out, OutputForm form, const Verdict& verdict) {
  WritersOf(form).verdict(out, verdict);
}
void AppendVerdictCount(std::string& out, OutputForm form, int rules, int failed) {
  WritersOf(form).verdictCount(out, rules, failed);
}

}  // namespace tarvek::host
