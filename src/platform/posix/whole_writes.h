// Writing a descriptor whole: the terminal's output, and standard error.
#pragma once

#include <string_view>

namespace amassor {

// Writes all of data, waiting while an output left non-blocking is full; interruptions are
// retried. False when the output failed (closed, an error).
bool WriteAll(int fd, std::string_view data);

}  // namespace amassor
