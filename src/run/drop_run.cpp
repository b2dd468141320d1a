// Placeholder: replaced by the drop run.
#include "run/drop_run.h"

namespace amassor {

void DropRun(Console&, RunState&, RunRec&) {}
void AppendDroppedFile(Console&, RunState&, RunRec&) {}
void ReportAppended(Console&, const RunState&, const ShortString<127>&) {}

}  // namespace amassor
