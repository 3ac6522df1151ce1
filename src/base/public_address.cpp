/*
 * Decides which addresses a URL's host may be reached at. A literal address is taken as written
 * and a name is resolved; either way the result passes is_allowed, which accepts public addresses
 * and, while the endpoints permit it, loopback ones. IPv4 is compared with a table of refused
 * blocks, and IPv6 is tested by its leading bytes, with an embedded IPv4 address sent to the IPv4
 * test. Callers must connect to the returned addresses themselves, because a second lookup of the
 * name could give others that were not checked.
 */
#include "base/public_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "base/endpoints.h"

namespace mendrel::http {
namespace {

bool in_block(std::uint32_t address, std::uint32_t block, int prefix) {
  // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined.
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return (address & mask) == block;
}

bool is_public_v4(std::uint32_t address) {
  struct Block {
    std::uint32_t start;
    int prefix;
  };
  // Starts are in host byte order, so addresses must be converted before the comparison.
  static constexpr std::array kRefused{
      Block{0x00000000, 8},   // unspecified, "this network"
      Block{0x0A000000, 8},   // private
      Block{0x64400000, 10},  // carrier-grade NAT
      Block{0x7F000000, 8},   // loopback
      Block{0xA9FE0000, 16},  // link-local
      Block{0xAC100000, 12},  // private
      Block{0xC0000000, 24},  // protocol assignments
      Block{0xC0000200, 24},  // documentation
      Block{0xC0A80000, 16},  // private
      Block{0xC6120000, 15},  // benchmarking
      Block{0xE0000000, 4},   // multicast
      Block{0xF0000000, 4},   // reserved, broadcast included
  };
  for (const auto& block : kRefused) {
    if (in_block(address, block.start, block.prefix)) return false;
  }
  return true;
}

// Reads four bytes in network order whatever the machine's own order: 127, 0, 0, 1 give
// 0x7F000001.
std::uint32_t v4_at(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}

bool is_public_v6(const in6_addr& address) {
  const auto* bytes = address.s6_addr;
  // An IPv4 address carried inside IPv6 (mapped, compatible, translated by the
  // well-known NAT64 prefix, or 6to4) is judged as that IPv4 address.
  static constexpr std::uint8_t kNat64Prefix[12] = {0x00, 0x64, 0xff, 0x9b};
  if (IN6_IS_ADDR_V4MAPPED(&address) || IN6_IS_ADDR_V4COMPAT(&address) ||
      std::equal(bytes, bytes + 12, kNat64Prefix)) {
    return is_public_v4(v4_at(bytes + 12));
  }
  // 6to4 holds the IPv4 address right after its 16-bit prefix, not at the end: 2002:7f00:1::
  // carries 127.0.0.1.
  if (bytes[0] == 0x20 && bytes[1] == 0x02) return is_public_v4(v4_at(bytes + 2));
  // Local-use NAT64, 64:ff9b:1::/48, translates for a network of its own.
  static constexpr std::uint8_t kLocalNat64Prefix[6] = {0x00, 0x64, 0xff, 0x9b, 0x00, 0x01};
  if (std::equal(bytes, bytes + 6, kLocalNat64Prefix)) return false;
  // The mask 0xFE ignores the lowest bit of the first byte, so both fc and fd are refused.
  return !IN6_IS_ADDR_UNSPECIFIED(&address) && !IN6_IS_ADDR_LOOPBACK(&address) &&
         !IN6_IS_ADDR_MULTICAST(&address) && !IN6_IS_ADDR_LINKLOCAL(&address) &&
         !IN6_IS_ADDR_SITELOCAL(&address) &&  // fec0::/10
         (bytes[0] & 0xFE) != 0xFC;           // unique local, fc00::/7
}

bool is_loopback(std::string_view address) {
  in_addr v4{};
  in6_addr v6{};
  const std::string text(address);
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool is_allowed(std::string_view address) {
  return is_public_address(address) ||
         (endpoints::current().allow_loopback && is_loopback(address));
}

// The name's addresses, in the resolver's order and without repeats.
Result<std::vector<std::string>> resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int code = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (code != 0) {
    return fail("dns error: failed to lookup address information (ENOTFOUND): " +
                std::string(gai_strerror(code)));
  }
  // The entries belong to this list, which is freed on return, so the addresses are copied out as
  // text.
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, freeaddrinfo);
  std::vector<std::string> addresses;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    // inet_ntop takes the bare address, which lies at a different offset in each of the two socket
    // structures.
    const void* raw = entry->ai_family == AF_INET
                          ? static_cast<const void*>(
                                &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr)
                          : static_cast<const void*>(
                                &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr);
    if (inet_ntop(entry->ai_family, raw, text, sizeof text) == nullptr) continue;
    if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
      addresses.emplace_back(text);
    }
  }
  return addresses;
}

}  // namespace

bool is_public_address(std::string_view address) {
  const std::string text(address);
  in_addr v4{};
  // inet_pton stores network byte order, while the block table is in host order.
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return is_public_v4(ntohl(v4.s_addr));
  in6_addr v6{};
  return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && is_public_v6(v6);
}

Result<std::vector<std::string>> allowed_addresses(const url::Url& target) {
  const std::string host = target.host().value_or("");
  // A URL writes an IPv6 address in brackets, which inet_pton does not accept: "[::1]" is checked
  // as "::1". The size test rules out empty brackets.
  const bool literal_v6 = host.size() > 2 && host.front() == '[' && host.back() == ']';
  in_addr v4{};
  // A short form such as 127.1 is not taken by inet_pton; it goes to the resolver, and what comes
  // back is checked like any other answer.
  if (literal_v6 || inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    const std::string address = literal_v6 ? host.substr(1, host.size() - 2) : host;
    if (!is_allowed(address)) return fail("address " + address + " is not on the public internet");
    return std::vector{address};
  }
  auto addresses = resolve(host);
  if (!addresses) return addresses;
  if (addresses->empty()) return fail("dns error: no address found for " + host);
  // One refused address refuses the whole name, since the caller may connect to any address in the
  // list.
  for (const auto& address : *addresses) {
    if (!is_allowed(address)) {
      return fail(host + " resolves to " + address + ", which is not on the public internet");
    }
  }
  return addresses;
}

}  // namespace mendrel::http
