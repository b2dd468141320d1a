// The names of the files the program keeps beside a collection: its undo record ("<name>.undo")
// and its drop log ("<name>.log"), or for a name too long for that a fixed-length name made from
// a hash of it.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace amassor {

// The record's name for the open destination: beside its real path, named for its name. Empty
// when the file's path cannot be known (the run goes on without a record).
std::string UndoRecordName(File& destination);

// Whether `name` (links followed) is one of the files the program keeps beside a collection:
// an undo record, or a drop log ("<collection>.log"), of a collection that is there.
bool IsKeptBesideCollection(std::string_view name);

}  // namespace amassor
