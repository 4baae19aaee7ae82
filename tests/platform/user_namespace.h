// Recognising the initial user namespace, where a root process holds
// CAP_SYS_TIME for the real clock. The program that exercises the real clock
// setter runs only outside it (under `unshare -r`).
#pragma once

#include <optional>
#include <string>

namespace kelvaron::testsupport {

// The contents of /proc/self/uid_map, or nothing when it cannot be read.
std::optional<std::string> ReadUidMap();

// True only when `uidMap` is well formed and is not the initial namespace's
// identity map "0 0 4294967295". Anything unreadable counts as unsafe.
bool IsInnerUserNamespace(const std::string& uidMap);

}  // namespace kelvaron::testsupport
