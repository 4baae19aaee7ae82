// The entry point of the NTS module (see nts_service.h).
#include <QtGlobal>
#include <cstring>

#include "sntp/nts_service.h"

extern "C" Q_DECL_EXPORT kelvaron::TNtsService* KelvaronNtsService(const char* version) {
    if (!version || std::strcmp(version, KELVARON_NTS_MODULE_VERSION) != 0) return nullptr;
    return kelvaron::BuiltInNtsService();
}
