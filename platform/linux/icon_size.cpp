#include "platform/platform.h"

namespace kelvaron {

// Placeholder until the style's large icon size is read.
TIconSize SystemIconSize() { return {}; }

}  // namespace kelvaron
