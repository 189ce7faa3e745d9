// File: sign_out_net_test.cc
// Sign-out everywhere over the real client: the logout reaches the loopback
// platform, and a platform that is down does not stop the local sign-out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "quelma/record.h"
#include "quelma/sign_out.h"
#include "quelma/signin_dir.h"
#include "tests/support/stub_process.h"

namespace {

// Runs sign_out_everywhere() against a stub platform and checks both ends: the requests the stub
// saw, and the record and stamp left on this side. SetUp makes a temporary sign-in directory, puts
// an in-memory store in place of the context's own, starts the stub and teaches it the logout
// route, all before the test body runs. A test that needs a record calls store_record() first;
// TearDown removes the directory.
class SignOutNetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/ov-signout-net-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    context_ = quelma::make_signin_context(dir_);
    // Set after make_signin_context(), so that the tests leave the user's keyring alone.
    context_.store = ovp::memory_credential_store();
    auto started = ovtest::StubProcess::start({});
    ASSERT_TRUE(started) << started.error().message;
    stub_ = std::move(*started);
    ASSERT_TRUE(stub_->configure({{"POST /api/auth/logout", {{"status", 200}, {"body", "{}"}}}}));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void store_record(const std::string& refresh_token) {
    auto record = quelma::new_shared_record("user-1", refresh_token);
    ASSERT_TRUE(record);
    ASSERT_TRUE(quelma::write_shared_record(context_, quelma::shared_record_to_json(*record)));
  }

  std::filesystem::path dir_;
  quelma::SigninContext context_;
  std::unique_ptr<ovtest::StubProcess> stub_;
};

TEST_F(SignOutNetTest, WithARecordTheLogoutReachesThePlatform) {
  store_record("rt-abc.1234567890123");
  auto result = quelma::sign_out_everywhere(context_);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(*result);
  auto seen = stub_->requests();
  ASSERT_TRUE(seen) << seen.error().message;
  ASSERT_EQ(seen->size(), 1u);
  EXPECT_EQ((*seen)[0]["path"], "/api/auth/logout");
  EXPECT_EQ((*seen)[0]["body"], R"({"everywhere":true,"refreshToken":"rt-abc.1234567890123"})");
  auto after = quelma::load_shared_record(context_);
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->has_value());
  // The reader answers 0 for a missing stamp, so anything above 0 shows that the sign-out wrote
  // one.
  EXPECT_GT(quelma::read_signed_out_at(dir_), 0);
}

TEST_F(SignOutNetTest, WithoutARecordNothingIsSent) {
  auto result = quelma::sign_out_everywhere(context_);
  ASSERT_TRUE(result.ok());
  // The value says whether there was a record to sign out, not whether the call succeeded.
  EXPECT_FALSE(*result);
  auto seen = stub_->requests();
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->empty());
}

TEST_F(SignOutNetTest, APlatformThatIsDownStillSignsOut) {
  store_record("rt-abc.1234567890123");
  // Stopped only after SetUp has configured it, so the logout meets a platform that was there and
  // has gone.
  stub_->stop();
  auto result = quelma::sign_out_everywhere(context_);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(*result);
  auto after = quelma::load_shared_record(context_);
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->has_value());
  EXPECT_GT(quelma::read_signed_out_at(dir_), 0);
}

}  // namespace
