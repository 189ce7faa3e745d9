// File: json_text.h
// The one JSON string writer of the library: minimal escapes (quotation
// mark, reverse solidus, U+0000..U+001F with the short forms where JSON has
// them), everything else written as is.
#pragma once

#include <string>
#include <string_view>

namespace quelma {

void append_json_string(std::string& out, std::string_view text);

}  // namespace quelma
