/*
 * Keeps printer-id-to-MAC pairs in memory behind a mutex, loaded lazily from a JSON file and
 * written back whole on change. parse_mac_cache and serialize_mac_cache define the file form. Each
 * MacCache access goes through loaded, which fills cache_ once. save_printer_mac updates memory
 * first and then rewrites the file while holding the same mutex again.
 */
#include "printer_health/mac_cache.hpp"

#include <fstream>
#include <sstream>

#include "state/app_data_dir.hpp"
#include "state/file_replace.hpp"
#include "state/private_folder.hpp"
#include "support/json.hpp"

namespace mesalo::printer_health {
namespace {

using json::Json;

constexpr mode_t kCacheFileMode = 0644;

std::optional<Cache> read_macs(const Json& macs) {
  if (!macs.is_object()) return std::nullopt;
  Cache cache;
  for (const auto& [id, mac] : macs.items()) {
    // One non-text value rejects the whole file, which then loads as an empty cache.
    if (!mac.is_string()) return std::nullopt;
    cache.macs.insert_or_assign(id, mac.get<std::string>());
  }
  return cache;
}

}  // namespace

std::optional<Cache> parse_mac_cache(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return std::nullopt;
  if (value->is_array()) {
    // The positional form needs exactly one element; [] and [a, b] are rejected.
    if (value->size() != 1) return std::nullopt;
    return read_macs(value->front());
  }
  const Json* macs = json::member(*value, "macs");
  if (!macs) return std::nullopt;
  return read_macs(*macs);
}

std::string serialize_mac_cache(const Cache& cache) {
  Json macs = Json::object();
  for (const auto& [id, mac] : cache.macs) macs[id] = mac;
  Json object = Json::object();
  object["macs"] = std::move(macs);
  return json::dump(object);
}

std::optional<std::filesystem::path> printer_macs_path() {
  auto dir = state::app_data_dir();
  // Without a data folder MacCache works in memory only: read_file gives nothing and
  // save_printer_mac skips writing.
  if (!dir) return std::nullopt;
  return *dir / "printer-macs.json";
}

std::optional<Cache> MacCache::read_file() const {
  auto path = path_();
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  std::ostringstream content;
  if (!in || !(content << in.rdbuf())) return std::nullopt;
  return parse_mac_cache(content.str());
}

Cache& MacCache::loaded(std::unique_lock<std::mutex>& lock) {
  if (cache_) return *cache_;
  // The file is read and parsed without the lock, so callers of a loaded cache never wait on
  // it; the first of two concurrent first reads wins.
  lock.unlock();
  std::optional<Cache> read = read_file();
  lock.lock();
  // An unreadable or invalid file gives an empty cache that is never read again. If another thread
  // filled cache_ while the lock was released, its result stays and this read is dropped.
  if (!cache_) cache_ = read ? std::move(*read) : Cache{};
  return *cache_;
}

std::optional<std::string> MacCache::cached_printer_mac(std::string_view printer_id) {
  std::unique_lock lock(mutex_);
  Cache& cache = loaded(lock);
  auto found = cache.macs.find(printer_id);
  if (found == cache.macs.end()) return std::nullopt;
  return found->second;
}

void MacCache::save_printer_mac(std::string_view printer_id, std::string_view mac) {
  {
    std::unique_lock lock(mutex_);
    Cache& cache = loaded(lock);
    auto found = cache.macs.find(printer_id);
    // An unchanged entry returns here, before any file write.
    if (found != cache.macs.end() && found->second == mac) return;
    cache.macs.insert_or_assign(std::string(printer_id), std::string(mac));
  }
  // The mutex is released while the path is resolved. A save that runs in between changes cache_
  // too, and whichever writer runs last serializes the state current at that time.
  auto path = path_();
  if (!path) return;
  // cache_ is set because loaded ran above; folder and file errors are discarded, and the change
  // stays in memory.
  std::lock_guard lock(mutex_);
  (void)state::create_private_folders(path->parent_path());
  (void)state::replace_file_contents(*path, serialize_mac_cache(*cache_), kCacheFileMode);
}

MacCache& process_mac_cache() {
  static MacCache cache;
  return cache;
}

}  // namespace mesalo::printer_health
