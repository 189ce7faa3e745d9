// File: context_test.cc
// The generated context: identity and version, the settings setup reads, the
// embedded placeholder page, the window icon and the page API script.
#include "src/startup/context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "orvex/config_data.h"
#include "orvex/page_api.h"

namespace orvex {
namespace {

// Built on first use and shared by all tests in this file, which only read it. Being a
// function-local static, it doesn't depend on the initialisation order of other source files.
const ovp::GeneratedContext& context() {
  static const ovp::GeneratedContext ctx = build_context_on_thread(embedded_asset_table());
  return ctx;
}

TEST(GeneratedContext, IdentityAndSettings) {
  const auto& c = context().config;
  EXPECT_EQ(c.product_name, "Orvex-kvt");
  EXPECT_EQ(c.version, "1.0.0");
  EXPECT_EQ(c.identifier, "io.orvex.desktop.kvt");
  EXPECT_EQ(c.publisher, std::nullopt);
  EXPECT_EQ(c.frontend_dist, "../dist-stub");
  EXPECT_TRUE(c.page_api_global);
  // Compared by index, so the order of the icons is part of what is checked. The size is asserted
  // first to keep the loop within both lists.
  const std::vector<std::string> names = {"32x32.png", "128x128.png", "128x128@2x.png", "icon.png", "icon.ico"};
  ASSERT_EQ(c.bundle_icons.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(c.bundle_icons[i]);
    const std::filesystem::path p(c.bundle_icons[i]);
    // The icon paths come out absolute, while frontend_dist above stays relative as written. The
    // files must also exist on the machine that runs the test.
    EXPECT_TRUE(p.is_absolute());
    EXPECT_EQ(p.filename(), names[i]);
    EXPECT_EQ(p.parent_path().filename(), "desktop-icons");
    EXPECT_TRUE(std::filesystem::is_regular_file(p));
  }
  EXPECT_TRUE(context().plugin_settings.empty());
  EXPECT_FALSE(context().tray_icon.has_value());
  ASSERT_NE(context().authority, nullptr);
}

TEST(GeneratedContext, PackageVersionIsOneZeroZero) {
  const auto& p = context().package;
  EXPECT_EQ(p.version, (ovp::SemVer{1, 0, 0, "", ""}));
  // The two inequalities show that comparing versions takes in the pre-release text and the patch
  // number. Otherwise the equality above would prove less than it seems to.
  EXPECT_NE(p.version, (ovp::SemVer{1, 0, 0, "rc.1", ""}));
  EXPECT_NE(p.version, (ovp::SemVer{1, 0, 1, "", ""}));
  EXPECT_EQ(p.name, "Orvex-kvt");
  EXPECT_EQ(p.authors, "Orvex");
  EXPECT_EQ(p.description, "Orvex desktop standalone \u2014 kvt");
  // Bytes, not characters: the dash takes three bytes in UTF-8, so 30 characters make 32. A dash
  // replaced by a hyphen or encoded twice would change the count.
  EXPECT_EQ(p.description.size(), 32u);
  EXPECT_EQ(p.package_name, "orvex_kvt");
}

TEST(GeneratedContext, EmbeddedPlaceholderPageDecodesToItsThreeParts) {
  const auto& assets = *context().assets;
  ASSERT_EQ(assets.entries().size(), 1u);
  EXPECT_EQ(assets.entries()[0].path, "/index.html");
  const auto page = assets.get("/index.html");
  ASSERT_TRUE(page.has_value());
  const std::string first = "<!doctype html>\n";
  const std::string last = "<html><body></body></html>\n";
  ASSERT_TRUE(page->starts_with(first + "<!--\n"));
  ASSERT_TRUE(page->ends_with("-->\n" + last));
  // What remains after removing the first and last part runs from "<!--" to the newline after
  // "-->". The two ASSERTs above ensure that both cuts fall where they should.
  const std::string comment = page->substr(first.size(), page->size() - first.size() - last.size());
  // "<!--", eight lines of explanation, "-->".
  size_t lines = 0;
  for (char ch : comment) lines += ch == '\n';
  EXPECT_EQ(lines, 10u);
  // The search starts at 4 to skip the opening "<!--", which contains two dashes itself. The next
  // pair must be the one in the closing "-->" and its newline, the last 4 characters.
  EXPECT_EQ(comment.find("--", 4), comment.size() - 4) << "nothing ends the comment early";
  for (const char* tag : {"<head", "<script", "<style", "<title"}) EXPECT_EQ(page->find(tag), std::string::npos);

  // Lookup is by the exact path: no index page for "/", no added or dropped slash, no change of
  // case and no resolving of "..".
  for (const char* other : {"/", "", "index.html", "/index.htm", "/INDEX.HTML", "/index.html/", "/../index.html"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(assets.get(other).has_value());
  }
}

TEST(GeneratedContext, WindowIconHasSoftenedCorners) {
  const auto& icon = context().default_window_icon;
  ASSERT_EQ(icon.width, 16u);
  ASSERT_EQ(icon.height, 16u);
  ASSERT_EQ(icon.rgba.size(), 1024u);
  EXPECT_EQ(icon.rgba.data(), config::window_icon_rgba().data()) << "borrowed, not copied";
  // Four bytes per pixel, row by row, with alpha last. Pixel (1, 0) has its alpha at (0 * 16 + 1)
  // * 4 + 3 = 7.
  auto alpha = [&](int x, int y) { return icon.rgba[static_cast<size_t>((y * 16 + x) * 4 + 3)]; };
  for (int i = 0; i < 16; ++i) {
    // Each step visits one pixel on all four edges, top, bottom, left and right. The corners come
    // up twice, which does no harm.
    for (auto [x, y] : {std::pair{i, 0}, std::pair{i, 15}, std::pair{0, i}, std::pair{15, i}}) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      const bool corner = (x == 0 || x == 15) && (y == 0 || y == 15);
      if (corner) {
        EXPECT_EQ(alpha(x, y), 0);
      } else {
        EXPECT_GT(alpha(x, y), 0);
      }
    }
  }
  // Softened: the corners' neighbours along the edges are only partly opaque.
  EXPECT_LT(alpha(1, 0), 255);
  EXPECT_LT(alpha(0, 14), 255);
  // Opaque inside; straight alpha: a see-through edge pixel keeps the square's full colour.
  EXPECT_EQ(alpha(8, 8), 255);
  // Compares red, green and blue of pixel (1, 0), at the softened edge, with the opaque pixel just
  // below it. Premultiplied colour would be darker at the edge and fail.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(icon.rgba[(0 * 16 + 1) * 4 + c], icon.rgba[(1 * 16 + 1) * 4 + c]);
  std::set<uint32_t> colours;
  for (size_t i = 0; i < 1024; i += 4) {
    // Packs the four bytes into one number so that the set counts distinct pixels. Red is widened
    // before the shift because a byte is promoted to signed int, where a value of 128 or more
    // shifted by 24 wouldn't fit.
    colours.insert(static_cast<uint32_t>(icon.rgba[i]) << 24 | icon.rgba[i + 1] << 16 |
                   icon.rgba[i + 2] << 8 | icon.rgba[i + 3]);
  }
  EXPECT_GT(colours.size(), 10u) << "square, three bars, disc, centre and their edges";
}

TEST(GeneratedContext, PageApiScriptIsTheShellsOwn) {
  ASSERT_EQ(context().page_api_scripts.size(), 1u);
  EXPECT_EQ(context().page_api_scripts[0], platform_assets::page_api_script_text());
}

}  // namespace
}  // namespace orvex
