#include "tovane/Console.h"

#include <cstdio>
#include <mutex>

namespace tovane {
namespace {

struct ConsoleState {
  std::mutex mutex;
  std::vector<std::string>* capture = nullptr;
};

ConsoleState& state() {
  static ConsoleState s;
  return s;
}

std::vector<std::string>& captureBuffer() {
  static std::vector<std::string> buffer;
  return buffer;
}

}  // namespace

void print(std::string_view line) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::string out(line);
  out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  if (s.capture) s.capture->emplace_back(line);
}

ConsoleCapture::ConsoleCapture() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  captureBuffer().clear();
  s.capture = &captureBuffer();
}

ConsoleCapture::~ConsoleCapture() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.capture = nullptr;
}

std::vector<std::string> ConsoleCapture::lines() const {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return captureBuffer();
}

}  // namespace tovane
