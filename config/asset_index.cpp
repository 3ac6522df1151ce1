/*
 * Builds a perfect hash: each key gets a slot of its own in a table with exactly as many slots as
 * keys. Keys are first grouped into buckets by their hash with seed 0; each bucket then searches
 * for a seed that sends all its keys to free slots. Duplicate keys, or a bucket for which no seed
 * fits, give no index.
 */
#include "config/asset_index.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace mendrel::config {

std::optional<AssetIndexShape> build_asset_index(const std::vector<std::string>& keys) {
  if (keys.empty()) return AssetIndexShape{{0}, {}};
  if (std::set<std::string>(keys.begin(), keys.end()).size() != keys.size()) return std::nullopt;

  const std::size_t slot_count = keys.size();
  const std::size_t bucket_count = asset_bucket_count(keys.size());
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    buckets[asset_key_hash(keys[i], 0) % bucket_count].push_back(i);
  }
  // The fullest buckets first, while most slots are still free.
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  // The stable sort keeps equal buckets in index order, so the same keys give the same index.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  AssetIndexShape shape{std::vector<std::uint32_t>(bucket_count, 0),
                        std::vector<std::uint32_t>(keys.size(), 0)};
  std::vector<bool> taken(slot_count, false);
  for (std::size_t bucket : order) {
    if (buckets[bucket].empty()) continue;
    bool placed = false;
    for (std::uint32_t displacement = 1; displacement < 10'000'000 && !placed; ++displacement) {
      std::vector<std::size_t> slots;
      for (std::size_t key : buckets[bucket]) {
        const auto slot = asset_key_hash(keys[key], displacement) % slot_count;
        // Stopping early leaves the list shorter than the bucket, which rejects this seed below
        // before any slot is marked as taken.
        if (taken[slot] || std::ranges::find(slots, slot) != slots.end()) break;
        slots.push_back(slot);
      }
      if (slots.size() != buckets[bucket].size()) continue;
      for (std::size_t i = 0; i < slots.size(); ++i) {
        taken[slots[i]] = true;
        shape.slot_of_key[buckets[bucket][i]] = static_cast<std::uint32_t>(slots[i]);
      }
      // Seeds start at 1, so 0 remains only for empty buckets.
      shape.displacements[bucket] = displacement;
      placed = true;
    }
    if (!placed) return std::nullopt;
  }
  return shape;
}

}  // namespace mendrel::config
