// File: gate.h
// The gate and ready commands: checks that only the panel page in the main
// window passes.
#pragma once

#include "platform/shell/shell.h"

namespace orvex {

// "orvex_gate_open" and "orvex_gate_show": shows the calling window.
void gate_open(ovp::Invoke& call);
// "orvex_app_ready": answers null to the own page, nothing else.
void app_ready(ovp::Invoke& call);

}  // namespace orvex
