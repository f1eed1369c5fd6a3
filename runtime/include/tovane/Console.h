#pragma once

// The runtime's plain console print: one line per call on standard output.

#include <string>
#include <string_view>
#include <vector>

namespace tovane {

// Writes `line` and a line break to standard output as one write. Thread-safe.
void print(std::string_view line);

// While an instance lives, printed lines are recorded (and still written). Thread-safe;
// meant for tests. Only one capture may be active at a time.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Every line printed since this capture began, in order.
  std::vector<std::string> lines() const;
};

}  // namespace tovane
