#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zarn {

// The vendor identifier of a Linux machine: one value per machine that every game of the
// maker computes alike, derived from the machine id so that the machine id itself is never
// handed out.
//
// The value is HMAC-SHA256 of the machine id's 16 bytes keyed by the kit's fixed application
// id; its first 16 bytes, with the UUID version 4 and variant bits set (as systemd does for
// application-specific machine ids), written as an upper-case 36-character UUID text. The
// application id is not a secret: it only keeps this kit's value apart from other programs'.
class MachineVendorId {
 public:
  static constexpr std::string_view kDefaultMachineIdFile = "/etc/machine-id";

  explicit MachineVendorId(std::filesystem::path machineIdFile = kDefaultMachineIdFile);

  // The identifier; none when the file cannot be read or its first line is not a machine id
  // (32 hexadecimal digits, not all zero), as on a system that has not set one up yet.
  std::optional<std::string> value() const;

 private:
  std::filesystem::path machineIdFile_;
};

}  // namespace zarn
