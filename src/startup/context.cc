// File: context.cc
#include "src/startup/context.h"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "orvex/build_settings.h"
#include "orvex/config_assets.h"
#include "orvex/config_data.h"
#include "orvex/page_api.h"
#include "src/common/fatal.h"
#include "src/startup/authority_config.h"

namespace orvex {
namespace {

// identity.json, read once; the package's static texts borrow from it.
struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> publisher;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  std::string package_name;
  std::string package_authors;
  std::string package_description;
  std::string package_package_name;
};

std::string required_text(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) fatal(std::string("identity: missing text \"") + key + "\"");
  return it->get<std::string>();
}

Identity parse_identity() {
  const auto json = nlohmann::json::parse(config::identity_json_text(), nullptr, false);
  if (!json.is_object()) fatal("identity: not a JSON object");
  Identity id;
  id.product_name = required_text(json, "product_name");
  id.version = required_text(json, "version");
  id.identifier = required_text(json, "identifier");
  if (const auto it = json.find("publisher"); it != json.end() && !it->is_null()) {
    if (!it->is_string()) fatal("identity: \"publisher\" is not a text");
    id.publisher = it->get<std::string>();
  }
  id.frontend_dist = required_text(json, "frontend_dist");
  const auto icons = json.find("bundle_icons");
  if (icons == json.end() || !icons->is_array()) fatal("identity: missing list \"bundle_icons\"");
  for (const auto& icon : *icons) {
    if (!icon.is_string()) fatal("identity: a bundle icon is not a text");
    id.bundle_icons.push_back(std::string(OV_CONFIG_DIR) + "/desktop-icons/" + icon.get<std::string>());
  }
  const auto package = json.find("package");
  if (package == json.end() || !package->is_object()) fatal("identity: missing object \"package\"");
  id.package_name = required_text(*package, "name");
  id.package_authors = required_text(*package, "authors");
  id.package_description = required_text(*package, "description");
  id.package_package_name = required_text(*package, "package_name");
  return id;
}

const Identity& identity() {
  static const Identity id = parse_identity();
  return id;
}

ovp::WindowIcon window_icon() {
  const auto rgba = config::window_icon_rgba();
  constexpr uint32_t kSide = 16;
  if (rgba.size() != kSide * kSide * 4) fatal("window icon: expected 16x16 RGBA");
  return ovp::WindowIcon{rgba, kSide, kSide};
}

struct ContextJob {
  ovp::AssetTable assets;
  std::unique_ptr<ovp::GeneratedContext> result;
};

void* generated_context_thread(void* arg) {
  // Names its job in debuggers and /proc (at most 15 bytes).
  pthread_setname_np(pthread_self(), "gen-context");
  auto* job = static_cast<ContextJob*>(arg);
  job->result = std::make_unique<ovp::GeneratedContext>(generated_context(std::move(job->assets)));
  return nullptr;
}

}  // namespace

ovp::AssetTable embedded_asset_table() {
  return ovp::AssetTable({{"/index.html", config_assets::index_html()}});
}

ovp::GeneratedContext generated_context(ovp::AssetTable assets) {
  const Identity& id = identity();
  ovp::GeneratedContext ctx;
  ctx.config.product_name = id.product_name;
  ctx.config.version = id.version;
  ctx.config.identifier = id.identifier;
  ctx.config.publisher = id.publisher;
  ctx.config.frontend_dist = id.frontend_dist;
  ctx.config.bundle_icons = id.bundle_icons;
  ctx.config.page_api_global = true;
  // Test builds only: the webviews accept the loopback server's certificate.
  if (build::kTestServerCertFile[0] != '\0') {
    ctx.config.accepted_certificates.push_back({build::kTestServerCertFile, {"127.0.0.1", "localhost"}});
  }

  auto version = ovp::SemVer::parse(id.version);
  if (!version) fatal("identity: version \"" + id.version + "\": " + version.error().message);
  ctx.package = ovp::PackageIdentity{id.package_name, std::move(*version), id.package_authors,
                                     id.package_description, id.package_package_name};

  auto authority = build_command_authority(config::authority_json_text());
  if (!authority) fatal("command authority: " + authority.error().message);
  ctx.authority = std::move(*authority);

  ctx.default_window_icon = window_icon();
  ctx.assets = std::make_shared<const ovp::AssetTable>(std::move(assets));
  ctx.page_api_scripts = {platform_assets::page_api_script_text()};
  return ctx;
}

ovp::GeneratedContext build_context_on_thread(ovp::AssetTable assets) {
  ContextJob job{std::move(assets), nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, CONTEXT_THREAD_STACK);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &generated_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.result) fatal("the context thread ended without a context");
  return std::move(*job.result);
}

}  // namespace orvex
