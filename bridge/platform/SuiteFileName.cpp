/*
 * Escapes a suite name byte by byte into a file name, and drops that text for a hash of the whole
 * raw name once it would grow too long.
 */
#include "platform/SuiteFileName.h"

#include <openssl/sha.h>

#include <array>

namespace zarn {
namespace {

constexpr std::string_view kExtension = ".sqlite";
constexpr char kHex[] = "0123456789ABCDEF";

bool keptAsIs(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

std::string hashedName(std::string_view suite) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(suite.data()), suite.size(), digest.data());
  constexpr char kLowerHex[] = "0123456789abcdef";
  std::string name = "~";
  for (unsigned char byte : digest) {
    name.push_back(kLowerHex[byte >> 4]);
    name.push_back(kLowerHex[byte & 0x0F]);
  }
  name.append(kExtension);
  return name;
}

}  // namespace

std::optional<std::string> SuiteFileName::forSuite(std::string_view suite) {
  if (suite.empty()) return std::nullopt;
  std::string name;
  name.reserve(suite.size() + kExtension.size());
  for (char ch : suite) {
    // Unsigned, because a byte above 0x7F may be negative as a plain char and would then index
    // outside kHex.
    auto c = static_cast<unsigned char>(ch);
    if (keptAsIs(c)) {
      name.push_back(ch);
    } else {
      name.push_back('%');
      name.push_back(kHex[c >> 4]);
      name.push_back(kHex[c & 0x0F]);
    }
    // The extension takes 7 bytes, which leaves 213 for the text: 71 escaped bytes just fit, and a
    // 72nd switches to the hashed name.
    if (name.size() + kExtension.size() > kMaxLength) return hashedName(suite);
  }
  name.append(kExtension);
  return name;
}

}  // namespace zarn
