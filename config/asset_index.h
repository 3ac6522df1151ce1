// The exact-match index over the embedded asset keys: a minimal perfect hash
// (hash and displace). The build step computes it; the lookup replays it.
// Both sides include this header, so they cannot disagree on the hash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mendrel::config {

// FNV-1a over the key, started from a seed-dependent basis, then mixed.
constexpr std::uint64_t asset_key_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
  for (unsigned char byte : key) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  return hash;
}

// One displacement per bucket: a key's bucket is hash(key, 0) % buckets, its
// slot hash(key, displacement) % slots, with as many slots as keys.
struct AssetIndexShape {
  std::vector<std::uint32_t> displacements;
  std::vector<std::uint32_t> slot_of_key;  // by the position of the key in the input
};

constexpr std::size_t asset_bucket_count(std::size_t keys) {
  return keys / 2 + 1;
}

constexpr std::size_t asset_slot_for(std::string_view key, const std::uint32_t* displacements,
                                     std::size_t bucket_count, std::size_t slot_count) {
  const auto bucket = asset_key_hash(key, 0) % bucket_count;
  return asset_key_hash(key, displacements[bucket]) % slot_count;
}

// Finds displacements that give every key a slot of its own; nothing when the
// keys are not distinct or the search gives up.
std::optional<AssetIndexShape> build_asset_index(const std::vector<std::string>& keys);

}  // namespace mendrel::config
