// File: log_internal.h
// Writing one of the library's log lines (see quelma/log.h).
#pragma once

#include <string_view>

namespace quelma::internal {

// Hands `message` to the program's sink, or drops it when none is set.
void log_line(std::string_view message);

}  // namespace quelma::internal
