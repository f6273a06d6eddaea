#include "support/json_builder.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "support/sodium_ready.hpp"

namespace mesalo::json::detail {

namespace {

// Objects up to this many members look for a repeated key by a plain scan; larger ones keep
// an index of their keys.
constexpr std::size_t kScanLimit = 16;

// The index's hash: keyed at random once per process. A fixed, known hash lets whoever writes the
// text choose keys that all land on one value, and the index then becomes a list searched at
// every key.
class KeyedHash {
 public:
  std::size_t operator()(const std::string& key) const noexcept {
    std::array<unsigned char, crypto_shorthash_BYTES> digest{};
    crypto_shorthash(digest.data(), reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                     process_key().data());
    std::uint64_t hash = 0;
    std::memcpy(&hash, digest.data(), sizeof hash);
    return static_cast<std::size_t>(hash);
  }

 private:
  using Key = std::array<unsigned char, crypto_shorthash_KEYBYTES>;
  static_assert(crypto_shorthash_BYTES == sizeof(std::uint64_t));

  static const Key& process_key() {
    static const Key key = [] {
      Key drawn{};
      if (sodium_ready()) {
        randombytes_buf(drawn.data(), drawn.size());
        return drawn;
      }
      try {
        std::random_device device;
        for (auto& byte : drawn) byte = static_cast<unsigned char>(device());
      } catch (const std::exception&) {
        // No source of randomness at all: the hash stays keyed, with a key that can be known.
      }
      return drawn;
    }();
    return key;
  }
};

// One array or object still being read. Object members are gathered with movable keys and
// moved into the value once, at the closing brace.
struct Frame {
  bool is_object = false;
  Json array;
  std::vector<std::pair<std::string, Json>> members;
  std::unique_ptr<std::unordered_map<std::string, std::size_t, KeyedHash>> index;
  // Where the next value goes in an object: the place of its key's member (a repeated key's
  // first one).
  std::size_t member = 0;
};
static_assert(std::is_nothrow_move_constructible_v<Frame>);

class Builder {
 public:
  explicit Builder(BuildOptions options) : options_(options) {}

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return add(Json(value)); }
  bool string(Json::string_t& value) { return add(Json(std::move(value))); }
  // JSON text holds no binary values.
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }

  bool key(Json::string_t& name) {
    Frame& frame = stack_.back();
    if (std::optional<std::size_t> found = find_member(frame, name)) {
      if (!duplicate_) duplicate_ = name;
      frame.member = *found;
    } else {
      frame.member = frame.members.size();
      if (frame.index) frame.index->emplace(name, frame.member);
      frame.members.emplace_back(std::move(name), Json());
    }
    return true;
  }

  bool end_object() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    Json object = Json::object();
    auto& members = object.get_ref<Json::object_t&>();
    members.reserve(frame.members.size());
    for (auto& [name, value] : frame.members) members.emplace_back(std::move(name), std::move(value));
    return add(std::move(object));
  }

  bool end_array() {
    Json array = std::move(stack_.back().array);
    stack_.pop_back();
    return add(std::move(array));
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    // The parser's text ends with the piece of input it was reading ("last read: '…'"), which
    // may be a token or a password from the answer: the error names the place, never the text.
    std::string message = error.what();
    if (auto quoted = message.find("; last read:"); quoted != std::string::npos) message.erase(quoted);
    error_ = std::move(message);
    return false;
  }

  std::expected<Json, std::string> result(bool parsed) {
    if (error_) return std::unexpected(std::move(*error_));
    if (!parsed) return std::unexpected("JSON text could not be read");
    if (duplicate_ && options_.reject_duplicate_keys)
      return std::unexpected(fmt::format("duplicate field `{}`", *duplicate_));
    return std::move(root_);
  }

 private:
  bool open(bool is_object) {
    if (stack_.size() == kMaxDepth) {
      error_ = fmt::format("JSON nested deeper than {} levels", kMaxDepth);
      return false;
    }
    Frame& frame = stack_.emplace_back();
    frame.is_object = is_object;
    if (!is_object) frame.array = Json::array();
    return true;
  }

  static std::optional<std::size_t> find_member(Frame& frame, const std::string& name) {
    if (!frame.index && frame.members.size() < kScanLimit) {
      for (std::size_t i = 0; i < frame.members.size(); ++i) {
        if (frame.members[i].first == name) return i;
      }
      return std::nullopt;
    }
    if (!frame.index) {
      frame.index = std::make_unique<std::unordered_map<std::string, std::size_t, KeyedHash>>();
      frame.index->reserve(frame.members.size() * 2);
      for (std::size_t i = 0; i < frame.members.size(); ++i) frame.index->emplace(frame.members[i].first, i);
    }
    auto found = frame.index->find(name);
    if (found == frame.index->end()) return std::nullopt;
    return found->second;
  }

  bool add(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return true;
    }
    Frame& frame = stack_.back();
    if (!frame.is_object) {
      frame.array.get_ref<Json::array_t&>().push_back(std::move(value));
    } else {
      // As the library does: a repeated key keeps its first place and takes the last value.
      frame.members[frame.member].second = std::move(value);
    }
    return true;
  }

  BuildOptions options_;
  std::vector<Frame> stack_;
  Json root_;
  std::optional<std::string> duplicate_;
  std::optional<std::string> error_;
};

}  // namespace

std::expected<Json, std::string> build_bounded(std::string_view text, BuildOptions options) {
  Builder builder(options);
  try {
    bool parsed = Json::sax_parse(text.begin(), text.end(), &builder);
    return builder.result(parsed);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace mesalo::json::detail
