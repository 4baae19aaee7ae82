#include "sntp/nts_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace kelvaron {

namespace {

TNtsService* RegisteredService = nullptr;

struct TLoadedService {
    TNtsService* Service = nullptr;
    QString Error;
};

TLoadedService LoadModule() {
#ifndef KELVARON_NTS_MODULE_NAME
    return {nullptr, QStringLiteral("Network Time Security is not available in this build")};
#else
    // Only the file in the program's folder, by its full path: no search path,
    // no working folder and nothing from the environment decides what code
    // is loaded.
    if (!QCoreApplication::instance()) {
        return {nullptr, QStringLiteral("Network Time Security cannot be loaded before the application starts")};
    }
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(KELVARON_NTS_MODULE_NAME));
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo(path).isFile()) {
        return {nullptr, QStringLiteral("Network Time Security cannot be loaded: %1 is missing").arg(shown)};
    }
    QLibrary library(path);
    if (!library.load()) {
        return {nullptr, QStringLiteral("Network Time Security cannot be loaded: %1").arg(library.errorString())};
    }
    const auto entry = reinterpret_cast<TNtsModuleEntry>(library.resolve(NtsModuleEntry));
    TNtsService* const service = entry ? entry(KELVARON_NTS_MODULE_VERSION) : nullptr;
    if (!service) {
        // Left loaded: unloading code that may have run is not worth the risk.
        return {nullptr, QStringLiteral("Network Time Security cannot be loaded: %1 is not this program's module")
                             .arg(shown)};
    }
    return {service, {}};
#endif
}

}  // namespace

void RegisterNtsService(TNtsService* service) { RegisteredService = service; }

TNtsService* NtsService(QString* error) {
    if (RegisteredService) return RegisteredService;
    static const TLoadedService loaded = LoadModule();
    if (!loaded.Service && error) *error = loaded.Error;
    return loaded.Service;
}

}  // namespace kelvaron
