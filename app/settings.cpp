#include "app/settings.h"

#include <QtGlobal>

namespace kelvaron {

namespace {

QString FromEnvironment(const char* name, const QString& builtIn) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? builtIn : value;
}

}  // namespace

QString DefaultServerHost() {
    return FromEnvironment("KELVARON_DEFAULT_SERVER", QStringLiteral("pool.ntp.org"));
}

QString FallbackServerAddress() {
    return FromEnvironment("KELVARON_FALLBACK_ADDRESS", QStringLiteral("162.159.200.1"));
}

}  // namespace kelvaron
