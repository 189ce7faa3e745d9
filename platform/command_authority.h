// File: command_authority.h
// The window shell's access-control data: which windows and which page
// origins may call which command keys. Built once (patterns compiled then);
// a check compiles nothing.
//
// OWNED BY THE AUTHORITY WORK: the data model below is filled in there. The
// shell's channel relies only on CommandAuthority::check().
#pragma once

#include <string>
#include <string_view>

namespace ovp {

// Where a call comes from, as the channel established it from the browser.
struct CallOrigin {
  bool local = false;   // served by the shell's own local origin
  std::string url;      // remote pages: the page's address (or origin + "/")
};

class CommandAuthority {
 public:
  // True when some grant of `key` admits the call (the denied map is checked
  // first). Thread-safe; takes the authority's lock for the lookups only.
  bool check(std::string_view key, std::string_view webview_label,
             std::string_view window_label, const CallOrigin& origin) const;
};

}  // namespace ovp
