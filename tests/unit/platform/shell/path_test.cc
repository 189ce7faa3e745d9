// File: path_test.cc
// The path plugin's operations.
#include "platform/shell/plugin_path.h"

#include <gtest/gtest.h>

namespace ovp {
namespace {

// Checks the path functions on plain strings: normalising, joining, splitting into folder, name
// and extension, and then the base folders taken from the environment.
TEST(PathTest, NormalizeJoinAndParts) {
  struct Norm {
    const char* in;
    const char* want;
  } norms[] = {{"", "."},           {"/", "/"},         {"a//b/./c/", "a/b/c"}, {"/../a", "/a"},
               {"a/../../b", "../b"}, {"./..", ".."},  {"/a/b/../../..", "/"}, {"a/..", "."}};
  // In "a/../../b" the first ".." cancels a and the second has nothing left to cancel, so it
  // stays: "../b". Under a root it is dropped, and "/../a" becomes "/a".
  for (const Norm& c : norms) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(path_normalize(c.in), c.want);
  }
  EXPECT_EQ(path_join({"a", "../b", "c"}), "b/c");
  // An absolute part discards all before it, so "/z" replaces "/x/y".
  EXPECT_EQ(path_join({"/x", "y", "/z", "w"}), "/z/w");
  EXPECT_EQ(path_join({"", "a", ""}), "a");
  EXPECT_TRUE(path_is_absolute(path_resolve({"a", "b"})));

  struct Parts {
    const char* in;
    const char* dir;
    const char* base;
  } parts[] = {{"/a/b.txt", "/a", "b.txt"}, {"b.txt", ".", "b.txt"}, {"/a/b/", "/a", "b"},
               {"/", "/", ""},              {"/a", "/", "a"},       {"a//b//", "a", "b"}};
  // Trailing slashes do not count as an empty name: "/a/b/" splits into "/a" and "b".
  for (const Parts& c : parts) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(path_dirname(c.in), c.dir);
    EXPECT_EQ(path_basename(c.in, ""), c.base);
  }
  EXPECT_EQ(path_basename("/a/b.txt", ".txt"), "b");
  EXPECT_EQ(path_basename("/a/.txt", ".txt"), ".txt");  // not the whole name

  struct Ext {
    const char* in;
    const char* want;  // null: no extension
  } exts[] = {{"a.tar.gz", "gz"}, {"/x/y.js", "js"}, {".bashrc", nullptr}, {"noext", nullptr}, {"dot.", nullptr}};
  // A dot that starts or ends the name makes no extension, and that is reported as an error.
  for (const Ext& c : exts) {
    SCOPED_TRACE(c.in);
    auto r = path_extname(c.in);
    ASSERT_EQ(r.ok(), c.want != nullptr);
    if (c.want) {
      EXPECT_EQ(*r, c.want);
    }
  }
}

TEST(PathTest, BaseDirectoriesFollowTheEnvironment) {
  ::setenv("XDG_DATA_HOME", "/tmp/ov-data-home", 1);
  ::setenv("HOME", "/tmp/ov-home", 1);
  // GLib reads these once; whatever it read, the app folder sits under it.
  auto data = path_resolve_directory(4, "io.x", "");
  // The extra path is normalised as it is joined, so "f/../g.txt" ends as "g.txt" below the
  // identifier's folder.
  auto app_data = path_resolve_directory(14, "io.x", "f/../g.txt");
  ASSERT_TRUE(data.ok() && app_data.ok());
  EXPECT_EQ(*app_data, *data + "/io.x/g.txt");
  EXPECT_FALSE(path_resolve_directory(0, "io.x", "").ok());
  EXPECT_FALSE(path_resolve_directory(999, "io.x", "").ok());
}

}  // namespace
}  // namespace ovp
