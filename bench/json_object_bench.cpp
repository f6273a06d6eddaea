// Reading large JSON objects, in one run: the strict reader as it was (the library's ordered
// parse, which inserts each key by a scan of the keys before it, with a set of keys per object
// for the duplicate check) against the reader now (members gathered and moved in once, an index
// for the duplicate check). Workloads: one object of N keys, and the MAC cache file with N
// printer ids ({"macs":{id:mac}}), for N = N/10 and N. Figures: the best of three runs of each,
// and before/after ratios.
//
// Size: BENCH_KEYS (50000).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "printer_health/mac_cache.hpp"
#include "support/json.hpp"

using mesalo::json::Json;

namespace {

// The strict reader's former body, kept here only as the baseline.
bool parse_as_before(const std::string& text) {
  std::vector<std::set<std::string>> keys_per_object;
  bool duplicate = false;
  auto watch_keys = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) keys_per_object.emplace_back();
    if (event == Json::parse_event_t::object_end && !keys_per_object.empty()) keys_per_object.pop_back();
    if (event == Json::parse_event_t::key && !keys_per_object.empty() &&
        !keys_per_object.back().insert(parsed.get<std::string>()).second)
      duplicate = true;
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), watch_keys);
    return !duplicate && value.is_object();
  } catch (const Json::exception&) {
    return false;
  }
}

double best_ms(const std::function<bool()>& run) {
  double best = 1e18;
  for (int i = 0; i < 3; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (!run()) {
      std::fprintf(stderr, "a parse failed\n");
      std::exit(1);
    }
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

std::string object_of(std::size_t keys) {
  std::string text = "{";
  for (std::size_t i = 0; i < keys; ++i) text += fmt::format("{}\"chave-{:08}\":{}", i ? "," : "", i, i);
  return text + "}";
}

std::string mac_file_of(std::size_t ids) {
  std::string text = R"({"macs":{)";
  for (std::size_t i = 0; i < ids; ++i)
    text += fmt::format(R"({}"{:08x}-0000-4000-8000-{:012x}":"02:00:00:{:02x}:{:02x}:{:02x}")", i ? "," : "",
                        i, i, (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
  return text + "}}";
}

void report(const char* what, std::size_t keys, double before, double after) {
  std::printf("%-22s %8zu %12.1f %12.1f %10.1fx\n", what, keys, before, after, before / after);
}

}  // namespace

int main() {
  const char* env = std::getenv("BENCH_KEYS");
  const std::size_t keys = env != nullptr ? static_cast<std::size_t>(std::atol(env)) : 50'000;
  std::printf("%-22s %8s %12s %12s %11s\n", "workload", "keys", "before ms", "after ms", "before/after");
  for (std::size_t n : {keys / 10, keys}) {
    const std::string object = object_of(n);
    report("object", n, best_ms([&] { return parse_as_before(object); }),
           best_ms([&] { return mesalo::json::parse_strict(object).has_value(); }));
  }
  for (std::size_t n : {keys / 10, keys}) {
    const std::string file = mac_file_of(n);
    report("printer-macs.json", n, best_ms([&] { return parse_as_before(file); }), best_ms([&] {
             auto cache = mesalo::printer_health::parse_mac_cache(file);
             return cache && cache->macs.size() == n;
           }));
  }
}
