// File: own_page.h
// is_own_page: the calling webview is the window "main" showing an https
// address on the panel host. Main thread or any worker thread.
#pragma once

#include <string_view>

#include "platform/base/result.h"
#include "platform/shell/shell.h"

namespace orvex {

bool is_own_page(const ovp::WebviewWindow& window);

// The decision itself, for a label and the webview's current address.
bool is_own_page_for(std::string_view label, const ovp::Result<std::string>& current_address);

}  // namespace orvex
