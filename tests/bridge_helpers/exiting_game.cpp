// A game that starts the kit and quits soon after, the way a player who closes the game
// right after its launch does: it returns from main, so the process ends through exit().
//
//   exiting_game [--after MS] [--wait-for FILE] [--host-tls yes]
//
// --after quits that many milliseconds after the start; --wait-for quits once FILE exists
// (at most a minute later), so that a test can hold the game until its downloads are under
// way; --host-tls readies OpenSSL before the kit, as a game that uses it itself does, so
// that OpenSSL's clean-up at exit comes after the kit's. The kit is configured through its
// usual environment variables.

#include <Zarn/ZarnFeatures.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  std::chrono::milliseconds after{0};
  const char* waitFile = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--after") after = std::chrono::milliseconds(std::stoi(argv[i + 1]));
    if (flag == "--wait-for") waitFile = argv[i + 1];
    if (flag == "--host-tls") OPENSSL_init_ssl(0, nullptr);
  }
  zarn::ZarnFeatures::init(42, 7, 100, "prod", nullptr);
  std::this_thread::sleep_for(after);
  if (waitFile != nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (::access(waitFile, F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return 0;
}
