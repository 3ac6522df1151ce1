// SHA-256 over bytes that arrive in pieces. OpenSSL's implementation uses the processor's
// SHA extensions: GLib's checksum hashes at about a sixth of the speed a loopback
// download arrives at, which would make the hash, not the network, the bottleneck.
#pragma once

#include <memory>
#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace mendrel::updater {

class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::string_view bytes);
  // The digest of everything so far, as 64 lower-case hex digits; ends the stream.
  std::string finish_hex();

 private:
  EVP_MD_CTX* context_;
};

}  // namespace mendrel::updater
