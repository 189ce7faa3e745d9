// File: record_tool.cc
// Plants and reads the shared sign-in record in the Secret Service of the
// session it runs in, so end-to-end tests can set up and inspect the store.
//   record_tool put <user id> <refresh token>   stores a new record
//   record_tool get                             prints "<user id> <refresh token>" or "none"
// Exit code 0, or 1 with the store's error on stderr.
#include <cstdio>
#include <string>
#include <string_view>

#include "quelma/record.h"

namespace {

int fail(const std::string& text) {
  std::fprintf(stderr, "record_tool: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view verb = argc > 1 ? argv[1] : "";
  const quelma::SigninContext context = quelma::make_signin_context();
  if (verb == "put" && argc == 4) {
    auto record = quelma::new_shared_record(argv[2], argv[3]);
    if (!record) return fail("the record breaks the rules");
    auto stored = quelma::write_shared_record(context, quelma::shared_record_to_json(*record));
    if (!stored) return fail(stored.error().message);
    return 0;
  }
  if (verb == "get" && argc == 2) {
    auto loaded = quelma::load_shared_record(context);
    if (!loaded) return fail(loaded.error().message);
    if (!loaded->has_value()) {
      std::puts("none");
    } else {
      std::printf("%s %s\n", (*loaded)->user_id.c_str(), (*loaded)->refresh_token.c_str());
    }
    return 0;
  }
  return fail("usage: record_tool put <user id> <refresh token> | get");
}
