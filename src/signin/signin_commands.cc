// File: signin_commands.cc
// The five sign-in page commands. Each reads, in this order, its calling
// window, its argument, the own-page guard and the switch. The state query
// answers synchronously on the main thread, reading the credential store
// there (a store that does not answer holds the loop up to its time-out);
// the other four hand their blocking work to the run time's blocking pool,
// never to a worker or the main thread.
#include "src/signin/signin_commands.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/os/runtime.h"
#include "platform/url/url.h"
#include "quelma/record.h"
#include "quelma/signin_dir.h"
#include "src/common/command_args.h"
#include "src/common/own_page.h"
#include "src/common/panel.h"
#include "src/signin/log.h"
#include "src/signin/signin_tasks.h"
#include "src/signin/startup.h"

namespace orvex::signin {
namespace {

using TaskDone = std::function<void(TaskResult)>;

// Runs `task` on the blocking pool with a fresh context for the sign-in
// directory as it is now; `done` gets its result on a worker, or "worker"
// when the pool cancelled it.
void run_blocking(std::function<TaskResult(const quelma::SigninContext&)> task, TaskDone done) {
  ovp::Runtime::get().spawn_blocking<TaskResult>(
      [dir = quelma::signin_dir(), task = std::move(task)]() -> TaskResult {
        const quelma::SigninContext context = quelma::make_signin_context(dir);
        return task(context);
      },
      [done = std::move(done)](std::optional<TaskResult> result) {
        if (!result) {
          done(ovp::Error{"worker"});
          return;
        }
        done(std::move(*result));
      });
}

void reply_task_result(ovp::Invoke& call, const TaskResult& result) {
  if (result) {
    reply_ok(call, *result);
  } else {
    reply_error(call, result.error().message);
  }
}

// Sign-out everywhere as both forget commands use it.
void forget_shared_signin(TaskDone done) {
  if (!shared_signin_enabled()) {
    done(false);
    return;
  }
  run_blocking(forget_task, std::move(done));
}

// Mint and share: window, argument, guard, switch, then the blocking task.
void record_command(ovp::Invoke&& call, std::string_view key,
                    TaskResult (*task)(const quelma::SigninContext&, std::string_view)) {
  auto window = calling_window(call);
  if (!window) return reply_error(call, window.error().message);
  auto secret = required_string(call, key);
  if (!secret) return reply_error(call, secret.error().message);
  if (!is_own_page(*window)) return reply_error(call, "no");
  if (!shared_signin_enabled()) return reply_ok(call, false);

  auto shared = std::make_shared<ovp::Invoke>(std::move(call));
  run_blocking(
      [secret = std::move(*secret), task](const quelma::SigninContext& context) {
        return task(context, secret);
      },
      [shared](TaskResult result) { reply_task_result(*shared, result); });
}

}  // namespace

void signin_state(ovp::Invoke&& call) {
  auto window = calling_window(call);
  if (!window) return reply_error(call, window.error().message);
  if (!is_own_page(*window)) return reply_error(call, "no");
  bool signed_in = false;
  if (shared_signin_enabled()) {
    const quelma::SigninContext context = quelma::make_signin_context(quelma::signin_dir());
    auto loaded = quelma::load_shared_record(context);
    signed_in = loaded && loaded->has_value();
  }
  reply_ok(call, nlohmann::json{{"signed_in", signed_in}});
}

void signin_mint(ovp::Invoke&& call) { record_command(std::move(call), "access", mint_task); }

void signin_share(ovp::Invoke&& call) { record_command(std::move(call), "ticket", adopt_task); }

void signin_forget(ovp::Invoke&& call) {
  auto shared = std::make_shared<ovp::Invoke>(std::move(call));
  forget_shared_signin([shared](TaskResult result) { reply_task_result(*shared, result); });
}

void signin_forget_here(ovp::Invoke&& call) {
  auto window = calling_window(call);
  if (!window) return reply_error(call, window.error().message);
  if (!is_own_page(*window)) return reply_error(call, "no");

  auto shared = std::make_shared<ovp::Invoke>(std::move(call));
  forget_shared_signin([shared, window = std::move(*window)](TaskResult result) mutable {
    if (!result) return reply_error(*shared, result.error().message);
    // Our own sign-out must not look like one made elsewhere.
    last_seen_signed_out_at().exchange(quelma::read_signed_out_at(quelma::signin_dir()));
    signin_log("forget: this app clears its cookies now");
    (void)window.clear_all_browsing_data();
    if (auto panel = ovp::Url::parse(BUILTIN_PANEL_URL)) (void)window.navigate(*panel);
    reply_ok(*shared, *result);
  });
}

}  // namespace orvex::signin
