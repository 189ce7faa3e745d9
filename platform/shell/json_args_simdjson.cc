// File: json_args_simdjson.cc
// JsonArgs: simdjson's on-demand parser walks the whole text once, which
// checks it at memory speed and notes the top-level members; nlohmann's
// reader stays the judge of every text the walk refuses, and gives the value.
#include "platform/shell/json_args.h"

#include <simdjson.h>

#include <cassert>
#include <mutex>
#include <vector>

namespace ovp {

static_assert(JSON_ARGS_PADDING >= simdjson::SIMDJSON_PADDING);

struct JsonArgs::State {
  struct Member {
    std::string_view key;    // raw, without escapes
    std::string_view plain;  // the string's bytes, when the value is a string without escapes
    bool is_plain = false;
  };

  std::string text;
  bool vouched = false;       // the walk accepted the text
  bool plain_object = false;  // an object whose keys the walk could read exactly
  std::vector<Member> members;
  std::once_flag parsed;
  nlohmann::json value;

  ~State();
};

namespace {

namespace od = simdjson::ondemand;
using simdjson::error_code;
using simdjson::SUCCESS;

// A parser holds buffers sized for the largest text it has read; one much
// larger than a command's usual arguments is not kept.
constexpr size_t KEEP_PARSER_CAPACITY = 8u << 20;

constexpr std::string_view JSON_BLANKS = " \t\n\r";

// Deeper texts (rare in arguments) go to nlohmann's reader, so that the
// walk's recursion stays short.
constexpr int MAX_DEPTH = 128;

// The bytes of a string token without escapes, quotes removed; nothing for
// a token with an escape.
std::optional<std::string_view> unescaped_bytes(std::string_view token) {
  token.remove_suffix(token.size() - (token.find_last_not_of(JSON_BLANKS) + 1));
  if (token.size() < 2 || token.front() != '"' || token.back() != '"') return std::nullopt;
  token = token.substr(1, token.size() - 2);
  if (token.find('\\') != std::string_view::npos) return std::nullopt;
  return token;
}

// Every kind of value is read to its end, so that the walk checks all of it:
// strings (escapes), numbers, literals, and nesting to simdjson's depth limit.
error_code walk(od::value& v, int depth);

error_code walk_string(od::value& v, std::optional<std::string_view>* plain) {
  auto bytes = unescaped_bytes(v.raw_json_token());
  if (bytes) {
    // Stage one already checked the UTF-8 and the control characters.
    od::raw_json_string raw;
    if (auto e = v.get_raw_json_string().get(raw)) return e;
  } else {
    std::string_view unescaped;
    if (auto e = v.get_string().get(unescaped)) return e;
  }
  if (plain) *plain = bytes;
  return SUCCESS;
}

error_code walk_scalar(od::value& v, od::json_type type) {
  switch (type) {
    case od::json_type::number: {
      // Big integers fail here (BIGINT_ERROR) and go to nlohmann's reader.
      od::number n;
      return v.get_number().get(n);
    }
    case od::json_type::boolean: {
      bool b;
      return v.get_bool().get(b);
    }
    case od::json_type::null: {
      bool is_null = false;
      if (auto e = v.is_null().get(is_null)) return e;
      return is_null ? SUCCESS : simdjson::N_ATOM_ERROR;
    }
    default: return simdjson::INCORRECT_TYPE;
  }
}

error_code walk_array(od::array a, int depth) {
  for (auto element : a) {
    od::value v;
    if (auto e = std::move(element).get(v)) return e;
    if (auto e = walk(v, depth + 1)) return e;
  }
  return SUCCESS;
}

error_code walk_object(od::object o, int depth, std::vector<JsonArgs::State::Member>* members, bool* plain_keys) {
  for (auto field : o) {
    od::field f;
    if (auto e = std::move(field).get(f)) return e;
    const char* raw = f.key().raw();  // before unescaped_key(), which uses it up
    std::string_view key;
    if (auto e = f.unescaped_key().get(key)) return e;
    od::value v = f.value();
    if (members == nullptr) {
      if (auto e = walk(v, depth + 1)) return e;
      continue;
    }
    // The key as written is the key itself when no escape comes before a
    // closing quote at the key's length.
    JsonArgs::State::Member m;
    if (raw[key.size()] == '"' && std::string_view(raw, key.size()).find('\\') == std::string_view::npos) {
      m.key = std::string_view(raw, key.size());
    } else {
      *plain_keys = false;
    }
    od::json_type type;
    if (auto e = v.type().get(type)) return e;
    if (type == od::json_type::string) {
      std::optional<std::string_view> plain;
      if (auto e = walk_string(v, &plain)) return e;
      m.is_plain = plain.has_value();
      m.plain = plain.value_or(std::string_view());
    } else if (auto e = walk(v, depth + 1)) {
      return e;
    }
    members->push_back(m);
  }
  return SUCCESS;
}

error_code walk(od::value& v, int depth) {
  if (depth > MAX_DEPTH) return simdjson::DEPTH_ERROR;
  od::json_type type;
  if (auto e = v.type().get(type)) return e;
  switch (type) {
    case od::json_type::array: {
      od::array a;
      if (auto e = v.get_array().get(a)) return e;
      return walk_array(a, depth);
    }
    case od::json_type::object: {
      od::object o;
      if (auto e = v.get_object().get(o)) return e;
      return walk_object(o, depth, nullptr, nullptr);
    }
    case od::json_type::string: return walk_string(v, nullptr);
    default: return walk_scalar(v, type);
  }
}

// The whole document, then nothing after it. A document that is a bare
// scalar goes to nlohmann's reader: simdjson 3.0 accepts some that it
// refuses ("null\x01 ", "false\x01").
error_code walk_document(od::document& doc, JsonArgs::State& state) {
  od::json_type type;
  if (auto e = doc.type().get(type)) return e;
  error_code e = SUCCESS;
  if (type == od::json_type::object) {
    od::object o;
    e = doc.get_object().get(o);
    bool plain_keys = true;
    if (!e) e = walk_object(o, 1, &state.members, &plain_keys);
    state.plain_object = !e && plain_keys;
  } else if (type == od::json_type::array) {
    od::array a;
    e = doc.get_array().get(a);
    if (!e) e = walk_array(a, 1);
  } else {
    return simdjson::INCORRECT_TYPE;
  }
  if (e) return e;
  // Past the end, the document has no location left.
  const char* rest = nullptr;
  return doc.current_location().get(rest) == simdjson::OUT_OF_BOUNDS ? SUCCESS : simdjson::TRAILING_CONTENT;
}

// One spare text buffer, the largest recently let go, up to a bound.
constexpr size_t KEEP_BUFFER_CAPACITY = 8u << 20;
struct SpareBuffer {
  std::mutex mu;
  std::string text;
};
SpareBuffer& spare() {
  static auto* s = new SpareBuffer();  // never destroyed: used from any thread until exit
  return *s;
}

// The text as simdjson reads it: in place when the padding is there.
bool quick_check(JsonArgs::State& state) {
  thread_local od::parser parser;
  std::string& text = state.text;
  if (text.capacity() < text.size() + JSON_ARGS_PADDING) text.reserve(text.size() + JSON_ARGS_PADDING);
  error_code e = SUCCESS;
  {
    od::document doc;
    e = parser.iterate(text.data(), text.size(), text.capacity()).get(doc);
    if (!e) e = walk_document(doc, state);
  }
  if (parser.capacity() > KEEP_PARSER_CAPACITY) parser = od::parser();
  if (e) {
    state.members.clear();
    state.plain_object = false;
    return false;
  }
  state.vouched = true;
  return true;
}

}  // namespace

JsonArgs::State::~State() {
  if (text.capacity() > KEEP_BUFFER_CAPACITY) return;
  SpareBuffer& s = spare();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.text.capacity() < text.capacity()) s.text.swap(text);
}

std::string JsonArgs::buffer_for(size_t size) {
  std::string out;
  {
    SpareBuffer& s = spare();
    std::lock_guard<std::mutex> lock(s.mu);
    out.swap(s.text);
  }
  out.clear();
  out.reserve(size + JSON_ARGS_PADDING);
  return out;
}

std::optional<JsonArgs> JsonArgs::read(std::string text) {
  auto state = std::make_shared<State>();
  state->text = std::move(text);
  if (quick_check(*state)) return JsonArgs(std::move(state));
  auto parsed = nlohmann::json::parse(state->text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  std::call_once(state->parsed, [&] { state->value = std::move(parsed); });
  return JsonArgs(std::move(state));
}

std::optional<JsonArgs> JsonArgs::read_quick_for_testing(std::string text) {
  auto state = std::make_shared<State>();
  state->text = std::move(text);
  if (!quick_check(*state)) return std::nullopt;
  return JsonArgs(std::move(state));
}

const std::string& JsonArgs::text() const { return state_->text; }

const nlohmann::json& JsonArgs::value() const {
  std::call_once(state_->parsed, [this] {
    state_->value = nlohmann::json::parse(state_->text, nullptr, /*allow_exceptions=*/false);
    // The quick check vouches only for texts that nlohmann's reader accepts.
    assert(!state_->value.is_discarded());
  });
  return state_->value;
}

std::optional<std::string_view> JsonArgs::plain_string(std::string_view key) const {
  if (!state_->plain_object) return std::nullopt;
  const State::Member* found = nullptr;
  for (const auto& m : state_->members) {
    if (m.key != key) continue;
    if (found) return std::nullopt;  // duplicates: nlohmann keeps the last
    found = &m;
  }
  if (!found || !found->is_plain) return std::nullopt;
  return found->plain;
}

}  // namespace ovp
