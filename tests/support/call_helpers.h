// File: call_helpers.h
// Page commands built in a test: an ovp::Invoke with a recording resolver and
// no window, application or display.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/shell/shell.h"

namespace orvex::testing {

struct Answer {
  int count = 0;
  bool ok = false;
  std::string body;  // compact JSON on success, the bare text on failure
};

inline ovp::Invoke make_call(std::string command, ovp::InvokeBody body, std::shared_ptr<Answer> answer) {
  ovp::Invoke call;
  call.command = std::move(command);
  call.body = std::move(body);
  call.webview_label = "main";
  call.resolver = ovp::InvokeResolver::for_testing([answer](bool ok, const std::string& text) {
    ++answer->count;
    answer->ok = ok;
    answer->body = text;
  });
  return call;
}

// Runs `fn` on a fresh call and hands back its one answer.
template <class Fn>
Answer call_once(const std::string& command, ovp::InvokeBody body, Fn&& fn) {
  auto answer = std::make_shared<Answer>();
  ovp::Invoke call = make_call(command, std::move(body), answer);
  fn(call);
  return *answer;
}

}  // namespace orvex::testing
