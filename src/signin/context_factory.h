// File: context_factory.h
// Where the sign-in side gets its SigninContext: the library's real one in
// the program, a context on a memory store and a scripted client in tests.
#pragma once

#include <filesystem>
#include <functional>

#include "quelma/record.h"

namespace orvex::signin {

// Builds a fresh context for a sign-in directory (names, then client).
using SigninContextFactory = std::function<quelma::SigninContext(std::filesystem::path dir)>;

// quelma::make_signin_context for the given directory.
const SigninContextFactory& default_signin_context_factory();

}  // namespace orvex::signin
