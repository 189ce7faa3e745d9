// File: record_context.cc
// Building a SigninContext. Kept apart from the record rules so that code
// using only those does not pull in the HTTP client.
#include "quelma/net.h"
#include "quelma/record.h"
#include "quelma/signin_dir.h"

namespace quelma {

SigninContext make_signin_context() { return make_signin_context(signin_dir()); }

SigninContext make_signin_context(std::filesystem::path dir) {
  CredentialNames names = credential_names();
  SigninContext context;
  context.service = std::move(names.service);
  context.account = std::move(names.account);
  context.dir = std::move(dir);
  context.lock_wait = LOCK_WAIT;
  context.client = signin_http_client();
  context.store = ovp::secret_service_store();
  return context;
}

}  // namespace quelma
