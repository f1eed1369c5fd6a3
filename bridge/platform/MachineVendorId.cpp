#include "platform/MachineVendorId.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <utility>

#include "src/zarn/ZarnUtils.h"

namespace zarn {
namespace {

// The kit's application id. Fixed for good: changing it changes every player's identifier.
constexpr std::array<unsigned char, 16> kApplicationId = {
    0x8c, 0xb3, 0xec, 0xc4, 0x07, 0x5f, 0x44, 0x8a, 0xa7, 0x73, 0xc4, 0xde, 0xd3, 0x9b, 0x2c, 0xf0};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::array<unsigned char, 16>> parseMachineId(std::string_view line) {
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
    line.remove_suffix(1);
  }
  if (line.size() != 32) return std::nullopt;
  std::array<unsigned char, 16> id{};
  for (std::size_t i = 0; i < id.size(); ++i) {
    int high = hexDigit(line[2 * i]);
    int low = hexDigit(line[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    id[i] = static_cast<unsigned char>(high << 4 | low);
  }
  if (std::all_of(id.begin(), id.end(), [](unsigned char b) { return b == 0; })) {
    return std::nullopt;
  }
  return id;
}

}  // namespace

MachineVendorId::MachineVendorId(std::filesystem::path machineIdFile)
    : machineIdFile_(std::move(machineIdFile)) {}

std::optional<std::string> MachineVendorId::value() const {
  std::ifstream in(machineIdFile_);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  auto machineId = parseMachineId(line);
  if (!machineId) return std::nullopt;

  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), kApplicationId.data(), static_cast<int>(kApplicationId.size()),
           machineId->data(), machineId->size(), digest.data(), &length) == nullptr ||
      length < 16) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 16> bytes{};
  std::copy_n(digest.begin(), bytes.size(), bytes.begin());
  std::string text = ZarnUtils::uuidV4FromBytes(bytes);
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace zarn
