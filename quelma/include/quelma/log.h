// File: log.h
// Where the sign-in library's own log lines go. The library writes nothing
// to a stream itself: the program hands it its log, which adds the prefix
// and the line feed. Until then the lines are dropped.
//
//   quelma::set_log_sink(&orvex::signin::signin_log);
#pragma once

#include <string_view>

namespace quelma {

// Takes one message: no prefix, no line feed. Called from any thread.
using LogSink = void (*)(std::string_view message);

// Routes the library's lines to `sink`; nullptr drops them again.
void set_log_sink(LogSink sink);

}  // namespace quelma
