// File: context_test.cc
// Embedded assets (Brotli) and semantic versions.
#include "platform/shell/context.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace ovp {
namespace {

// Compresses sample texts with Brotli, damages some of the results, and checks that AssetTable
// returns the exact text for a sound entry and nothing otherwise. A second test runs SemVer::parse
// over accepted and rejected version texts. The two tests share no state.
std::vector<uint8_t> compress(const std::string& text) {
  // size goes in as the room available and comes back as the number of bytes written.
  size_t size = BrotliEncoderMaxCompressedSize(text.size());
  std::vector<uint8_t> out(size);
  // EXPECT is used because ASSERT needs a function returning void.
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  // Without this cut the unused tail would stay behind the stream as trailing bytes, which the
  // table refuses.
  out.resize(size);
  return out;
}

TEST(AssetTableTest, DecodesOnlyExactPathsWithSoundData) {
  std::string page = "<!doctype html>\n<html><body></body></html>";
  std::string big(300000, 'x');  // more than one output buffer
  // Every seventh byte gets a changing letter (a at 0, h at 7, c at 28), so lost or shifted output
  // would show in the comparison.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = char('a' + i % 26);
  auto page_br = compress(page);
  auto big_br = compress(big);
  auto truncated = std::vector<uint8_t>(page_br.begin(), page_br.end() - 3);
  auto trailing = page_br;
  trailing.push_back(0x00);
  std::vector<uint8_t> garbage = {0xff, 0xfe, 0x00, 0x12};
  AssetTable table({{"/index.html", page_br},
                    {"/big.js", big_br},
                    {"/truncated.html", truncated},
                    {"/trailing.html", trailing},
                    {"/garbage.html", garbage}});

  EXPECT_EQ(table.get("/index.html"), page);
  EXPECT_EQ(table.get("/big.js"), big);
  struct Case {
    const char* path;
  } missing[] = {{"/"}, {""}, {"index.html"}, {"/index.html/"}, {"/INDEX.html"}, {"/index.html?x"},
                 {"/truncated.html"}, {"/trailing.html"}, {"/garbage.html"}};
  // The last three paths are in the table but their data does not decode; get answers the same for
  // them as for an unknown path.
  for (const Case& c : missing) {
    SCOPED_TRACE(c.path);
    EXPECT_FALSE(table.get(c.path).has_value());
  }
}

// Numbers must fit 64 bits: 18446744073709551615 is the largest and one more is refused. A leading
// zero is refused in the version numbers and in a numeric pre-release part such as -01, yet +001
// is fine as build data.
TEST(SemVerTest, ParsesTheGrammarAndRejectsTheRest) {
  struct Case {
    const char* text;
    bool ok;
    SemVer want;
  } cases[] = {
      {"1.0.0", true, {1, 0, 0, "", ""}},
      {"0.0.0", true, {0, 0, 0, "", ""}},
      {"10.20.30", true, {10, 20, 30, "", ""}},
      {"1.2.3-alpha.1", true, {1, 2, 3, "alpha.1", ""}},
      {"1.2.3-0.a-b", true, {1, 2, 3, "0.a-b", ""}},
      {"1.2.3+build.7", true, {1, 2, 3, "", "build.7"}},
      {"1.2.3-rc.1+001", true, {1, 2, 3, "rc.1", "001"}},
      {"18446744073709551615.0.0", true, {18446744073709551615ull, 0, 0, "", ""}},
      {"18446744073709551616.0.0", false, {}},
      {"1.0", false, {}},
      {"1.0.0.0", false, {}},
      {"01.0.0", false, {}},
      {"1.0.0-01", false, {}},
      {"1.0.0-", false, {}},
      {"1.0.0+", false, {}},
      {"1.0.0-a..b", false, {}},
      {"1.0.0-a_b", false, {}},
      {" 1.0.0", false, {}},
      {"1.0.0 ", false, {}},
      {"v1.0.0", false, {}},
      {"-1.0.0", false, {}},
      {"+1.0.0", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = SemVer::parse(c.text);
    // Ends the test on a wrong verdict, before the value is dereferenced.
    ASSERT_EQ(v.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*v, c.want);
    }
  }
}

}  // namespace
}  // namespace ovp
