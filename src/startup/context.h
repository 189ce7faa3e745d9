// File: context.h
// The generated application context: identity, window-shell settings,
// command authority, default window icon, embedded assets and page API
// script, assembled from the build's embedded data.
#pragma once

#include "platform/shell/context.h"

namespace orvex {

// The embedded frontend files: the one placeholder page "/index.html".
ovp::AssetTable embedded_asset_table();

// Assembles the context around `assets`. Malformed built-in data is an
// unexpected fault: the process ends with a message on standard error.
ovp::GeneratedContext generated_context(ovp::AssetTable assets);

// Runs generated_context on a thread with an 8 MiB stack and waits for it.
// A thread that cannot be started ends the process with
// "unable to create thread with 8MiB stack" and the system's error.
ovp::GeneratedContext build_context_on_thread(ovp::AssetTable assets);

inline constexpr size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

}  // namespace orvex
