/*
 * Feeds every piece into one OpenSSL context owned from construction to destruction; finish_hex
 * finalises it, so no update may follow.
 */
#include "updater/sha256_stream.h"

#include <openssl/evp.h>

#include <cstdio>

namespace mendrel::updater {

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(context_, EVP_sha256(), nullptr);
}

Sha256Stream::~Sha256Stream() {
  EVP_MD_CTX_free(context_);
}

void Sha256Stream::update(std::string_view bytes) {
  EVP_DigestUpdate(context_, bytes.data(), bytes.size());
}

std::string Sha256Stream::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_, digest, &length);
  std::string hex(length * 2, '0');
  for (unsigned int index = 0; index < length; ++index) {
    // Each call writes two digits and a NUL; the next pair overwrites that NUL, and the last one
    // falls on the string's own terminator.
    std::snprintf(&hex[index * 2], 3, "%02x", digest[index]);
  }
  return hex;
}

}  // namespace mendrel::updater
