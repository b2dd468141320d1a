// The record of a take-back: what proves the bytes a drop appended, read back from the file, so
// that a run that finds the record after a kill finishes the take-back.
#pragma once

#include <cstdint>

#include "drop/undo_record.h"
#include "platform/files.h"

namespace amassor {

// Reads the file back from record.keptLength to `length` (an append whose writes, the last
// excepted, each ended at a page boundary): in `sum` the checksums of its page parts combined
// in order, which is the WrittenSum of the writes that made it while no byte changed since; in
// `record` what a take-back's record proves the bytes by: the first bytes, the last pages as
// the write under way (from writtenLength to boundLength, which is `length`) and the earlier
// pages' combined checksum. A read failure's code, or kIoReadFault for a file shorter than that.
IoResult ReadBackAppended(File& file, std::uint64_t length, UndoRecord& record, std::uint64_t& sum);

}  // namespace amassor
