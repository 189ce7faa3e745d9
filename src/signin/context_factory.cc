// File: context_factory.cc
// The program's SigninContext source: the sign-in library's own builder.
#include "src/signin/context_factory.h"

namespace orvex::signin {

const SigninContextFactory& default_signin_context_factory() {
  static const SigninContextFactory factory = [](std::filesystem::path dir) {
    return quelma::make_signin_context(std::move(dir));
  };
  return factory;
}

}  // namespace orvex::signin
