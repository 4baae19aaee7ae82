// Linked into a program that carries the NTS code itself (the tests, the
// benchmarks): its service is registered before main, so the module is not
// looked for.
#include "sntp/nts_service.h"

namespace {
[[maybe_unused]] const bool Registered = (kelvaron::RegisterNtsService(kelvaron::BuiltInNtsService()), true);
}
