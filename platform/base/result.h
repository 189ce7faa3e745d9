// File: result.h
// Errors as values: Result<T> holds either a T or an Error with a display text.
// Every platform call that can fail returns one of these at its boundary;
// GError, CURLcode and errno are turned into Error there.
//
//   ovp::Result<int> r = parse(...);
//   if (!r) return r.error();
//   use(*r);
#pragma once

#include <string>
#include <utility>

#include "platform/base/expected.h"

namespace ovp {

struct Error {
  std::string message;  // display text, shown to pages as is
};

template <class T>
using Result = Expected<T, Error>;

using Status = Result<void>;

inline Error make_error(std::string message) { return Error{std::move(message)}; }

}  // namespace ovp
