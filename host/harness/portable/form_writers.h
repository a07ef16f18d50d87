// Every answer the harness writes, by the form asked for: one writer per form for each kind of
// answer, chosen from one table, so that a new form is one more entry there and its writers.
#pragma once

#include <string>

#include "host/harness/portable/output_form.h"
#include "host/harness/portable/reports.h"
#include "host/harness/portable/rows.h"

namespace tarvek::host {

// The writer of a batch's rows of `f` (TSV or JSON lines), chosen once for the batch, and the
// answer of call (the readable lines or the same JSON line).
RowWriterFunction BatchRowWriter(OutputForm form, const RowFunction& f);
void AppendCallRow(std::string& out, OutputForm form, const RowFunction& f, const Row& row);
// list's answer.
void AppendListing(std::string& out, OutputForm form, const Listing& listing);
// check's line for one rule, and what closes its report.
void AppendVerdict(std::string& out, OutputForm form, const Verdict& verdict);
void AppendVerdictCount(std::string& out, OutputForm form, int rules, int failed);

}  // namespace tarvek::host
