/*
 * Resolves the built-in server, fallback address and poll interval from the environment, and keeps
 * the hemisphere choice in per-user QSettings. Each call reads the environment or the store anew,
 * and nothing is cached. Reading and writing open the same store under the same organization and
 * application names, so a later read finds what was written.
 */
#include "app/settings.h"

#include <QSettings>
#include <QtGlobal>
#include <algorithm>

namespace kelvaron {

namespace {

const QString SouthernKey = QStringLiteral("Window/SouthernHemisphere");

// An unset variable and a set but empty one both give the built-in value, because
// qEnvironmentVariable returns an empty string for an unset name.
QString FromEnvironment(const char* name, const QString& builtIn) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? builtIn : value;
}

}  // namespace

QString DefaultServerHost() {
    // The build names it once, for the program and for the configuration
    // file that the package installs.
    return FromEnvironment("KELVARON_DEFAULT_SERVER", QStringLiteral(KELVARON_DEFAULT_SERVER_HOST));
}

QString FallbackServerAddress() {
    return FromEnvironment("KELVARON_FALLBACK_ADDRESS", QStringLiteral("162.159.200.1"));
}

int PollSeconds(QString* warning) {
    constexpr int MaxPollSeconds = 86400;
    // Only an unset variable is silent. A set but empty value reaches the warning, because
    // digitsOnly is false for it.
    if (!qEnvironmentVariableIsSet("KELVARON_POLL_SECONDS")) return DefaultPollSeconds;
    const QString text = qEnvironmentVariable("KELVARON_POLL_SECONDS");
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // Digits only: toLongLong would also take blanks and a sign.
    const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    // For example, "007" gives 7, while "+5", "0" and "86401" fall through to the warning and 16.
    if (ok && digitsOnly && value >= 1 && value <= MaxPollSeconds) return static_cast<int>(value);
    if (warning != nullptr) {
        *warning = QStringLiteral("KELVARON_POLL_SECONDS=\"%1\" is not a whole number of seconds from 1 to "
                                  "%2; polling every %3 seconds")
                       .arg(text)
                       .arg(MaxPollSeconds)
                       .arg(DefaultPollSeconds);
    }
    return DefaultPollSeconds;
}

std::optional<bool> ReadSouthernHemisphere() {
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(OrganizationName),
                             QString::fromLatin1(ApplicationName));
    if (settings.status() != QSettings::NoError) return std::nullopt;
    const QVariant value = settings.value(SouthernKey);
    if (!value.isValid() || !value.canConvert<bool>()) return std::nullopt;
    const QString text = value.toString();
    // Only these exact strings count: a stored "1" converts to bool but is refused here and reads
    // as nothing.
    if (text != QLatin1String("true") && text != QLatin1String("false")) return std::nullopt;
    return text == QLatin1String("true");
}

void WriteSouthernHemisphere(bool southern) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(OrganizationName),
                       QString::fromLatin1(ApplicationName));
    settings.setValue(SouthernKey, southern);
    settings.sync();  // a folder that cannot be written leaves the setting unsaved, and that is all
}

}  // namespace kelvaron
