#include "main.h"

#include <tovane/Binding.h>

#include "src/zarn/Zarn.h"
#include "supplemental/channels.h"

namespace zarn {

void main() {
  tovane::Binding::ensureInitialized();
  Zarn::init();
  Channels::init();
}

}  // namespace zarn

extern "C" __attribute__((visibility("default"))) void tovane_app_main() {
  zarn::main();
}
