// File: setup.h
// setup_app: the setup step that turns the start-up inputs into the running
// application (managed state, the main window with its initialization
// script, the offline page, the sign-out watch).
#pragma once

#include <string>
#include <variant>

#include "platform/base/result.h"
#include "platform/shell/shell.h"
#include "platform/url/url.h"

namespace orvex {

// The setup step's captures, built by main.
struct SetupEnv {
  std::string title;
  std::string start_address;  // fixed for the run
};

inline constexpr double MAIN_WINDOW_WIDTH = 1280;
inline constexpr double MAIN_WINDOW_HEIGHT = 800;
inline constexpr double MAIN_WINDOW_MIN_WIDTH = 480;
inline constexpr double MAIN_WINDOW_MIN_HEIGHT = 360;

// Runs once on the main thread when the loop is ready. Fails only with the
// window shell's error from building the main window.
ovp::Status setup_app(ovp::App& app, SetupEnv env);

// Where the main window opens `opening_address`: the parsed URL when it
// parses as an http or https address, else the embedded page "index.html".
// An address that begins with "http" and does not parse ends the process
// ("invalid start address").
std::variant<ovp::Url, std::string> main_window_address(const std::string& opening_address);

// True when `address` parses with the scheme http or https.
bool is_web_address(const std::string& address);

// The main window's settings ("main", maximized, visible, 1280x800, at least
// 480x360, the one main initialization script).
ovp::WindowSpec main_window_spec(const std::variant<ovp::Url, std::string>& address,
                                 const std::string& title, const std::string& start_address,
                                 const std::string& boot_language);

}  // namespace orvex
