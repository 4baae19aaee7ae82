// kelvaron query [HOST] [--port N] [--timeout MS] [--no-stratum-check] [--json]
// One SNTP exchange, printed for a person or as one JSON object.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "app/cli_common.h"
#include "app/commands.h"
#include "app/server_file.h"
#include "app/settings.h"
#include "base/datetime.h"
#include "sntp/IdSNTP.h"

namespace kelvaron {

namespace {

// Exit codes: 0 for a usable reply, 1 when the exchange ran but its reply was not usable, and 2
// for bad arguments or an exception from the exchange.
constexpr int ExitUsable = 0;
constexpr int ExitNoUsableReply = 1;
constexpr int ExitError = 2;

// The largest --timeout accepted, 600000 ms, which is ten minutes.
constexpr int MaxTimeoutMs = 600000;

void PrintError(const QString& message) {
    std::fprintf(stderr, "kelvaron query: %s\n", message.toLocal8Bit().constData());
}

// Gives a short reason for anything but a usable reply. NotRun and NoReply both read "no reply". A
// Rejected outcome falls through to the second switch for the detail, such as "stratum 16". Usable
// and Rejection None give an empty string, which Json writes as null.
QString RejectionReason(const TSntpExchange& exchange) {
    switch (exchange.Outcome) {
        case TSntpOutcome::NotRun:
        case TSntpOutcome::NoReply:
            return QStringLiteral("no reply");
        case TSntpOutcome::ShortReply:
            return QStringLiteral("short reply");
        case TSntpOutcome::Usable:
            return {};
        case TSntpOutcome::Rejected:
            break;
    }
    switch (exchange.Rejection) {
        case TReplyRejection::LeapIndicator3:
            return QStringLiteral("leap indicator 3");
        case TReplyRejection::ZeroTimestamp:
            return QStringLiteral("zero timestamp");
        case TReplyRejection::StratumOutOfRange:
            return QStringLiteral("stratum %1").arg(exchange.Reply.Stratum);
        case TReplyRejection::None:
            break;
    }
    return {};
}

QString JsonText(const QString& text) {
    return QString::fromStdString(JsonString(text.toStdString()));
}

// Converts days to milliseconds with three decimals. For example, an offset of 1.0e-8 days gives
// "0.864".
QString JsonMilliseconds(TDateTime days) {
    return QString::asprintf("%.3f", days * MSecsPerDay);
}

// The client's times are local TDateTime values, so each is turned into UTC before being written
// as ISO text.
QString JsonInstant(TDateTime local) { return JsonText(FormatInstantIsoUtc(LocalToUtc(local))); }

// Builds one JSON object on a single line, with its members in a fixed order. Reply fields, the
// four timestamps, offset and delay are null unless the outcome is Usable or Rejected. Host,
// fallback, address, port and usable are always written, and reason is null when RejectionReason
// is empty.
QString Json(const QString& host, bool fallback, const TIdSNTP& client) {
    const TSntpExchange& exchange = client.LastExchange();
    const bool replied =
        exchange.Outcome == TSntpOutcome::Usable || exchange.Outcome == TSntpOutcome::Rejected;
    const QString null = QStringLiteral("null");
    const auto number = [&](int value) { return replied ? QString::number(value) : null; };
    const auto instant = [&](TDateTime local) { return replied ? JsonInstant(local) : null; };
    const auto ms = [&](TDateTime days) { return replied ? JsonMilliseconds(days) : null; };
    const QString reason = RejectionReason(exchange);

    QString out = QStringLiteral("{");
    const auto field = [&out](const char* name, const QString& value) {
        // Anything beyond the opening "{" means a member is already there, so every member but the
        // first is preceded by a comma.
        if (out.size() > 1) out += QLatin1Char(',');
        out += QLatin1Char('"') + QLatin1String(name) + QStringLiteral("\":") + value;
    };
    field("host", JsonText(host));
    field("fallback", fallback ? QStringLiteral("true") : QStringLiteral("false"));
    field("address", JsonText(exchange.Address.toString()));
    field("port", QString::number(exchange.Port));
    field("stratum", number(exchange.Reply.Stratum));
    field("leap", number(exchange.Reply.LeapIndicator));
    field("version", number(exchange.Reply.Version));
    field("mode", number(exchange.Reply.Mode));
    field("originate", instant(client.OriginateTime()));
    field("receive", instant(client.ReceiveTime()));
    field("transmit", instant(client.TransmitTime()));
    field("destination", instant(client.DestinationTime()));
    field("offsetMs", ms(client.ClockOffset()));
    field("delayMs", ms(client.RoundTripTime()));
    field("usable", exchange.Outcome == TSntpOutcome::Usable ? QStringLiteral("true")
                                                             : QStringLiteral("false"));
    field("reason", reason.isEmpty() ? null : JsonText(reason));
    return out + QLatin1Char('}');
}

// Breaks the local time into fields and prints it to the millisecond, such as "2024-01-15
// 12:00:00.250".
QString LocalText(TDateTime local) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDateTime(local, year, month, day, hour, minute, second, msec);
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", year, month, day, hour, minute,
                             second, msec);
}

// Called only for a usable reply. It shows the server's transmit time in local time, and shows
// offset and delay in milliseconds with an explicit sign.
QString PlainText(const QString& host, const TIdSNTP& client) {
    const TSntpExchange& exchange = client.LastExchange();
    QString out;
    out += QStringLiteral("Server: %1 (%2) port %3\n")
               .arg(host, exchange.Address.toString())
               .arg(exchange.Port);
    out += QStringLiteral("Server time (local): %1\n").arg(LocalText(client.TransmitTime()));
    out += QString::asprintf("Offset: %+.3f ms\n", client.ClockOffset() * MSecsPerDay);
    out += QString::asprintf("Round-trip delay: %+.3f ms\n", client.RoundTripTime() * MSecsPerDay);
    out += QStringLiteral("Stratum: %1\n").arg(exchange.Reply.Stratum);
    out += QStringLiteral("Leap indicator: %1\n").arg(exchange.Reply.LeapIndicator);
    return out;
}

// Reads a whole number within [low, high], or nothing.
std::optional<int> ParseBounded(const QString& text, int low, int high) {
    bool ok = false;
    // The bounds are checked on the 64-bit value before narrowing. So "99999999999" is rejected
    // rather than wrapped into range, and empty or non-numeric text fails through ok.
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < low || value > high) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

// A QCoreApplication is created only when none exists, and it is destroyed on return. appArgc
// stays alive in this frame because QCoreApplication keeps a reference to its argc.
int RunQueryCommand(int argc, char* argv[]) {
    int appArgc = argc;
    std::optional<QCoreApplication> ownApp;
    if (QCoreApplication::instance() == nullptr) ownApp.emplace(appArgc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Ask an SNTP server for the time once."));
    parser.addHelpOption();
    parser.addPositionalArgument(
        QStringLiteral("host"),
        QStringLiteral("Server to ask. Without it: the first line of server.txt beside the "
                       "program, else %1; after an error with that server (a name that "
                       "cannot be resolved, a socket error), once more %2.")
            .arg(DefaultServerHost(), FallbackServerAddress()),
        QStringLiteral("[HOST]"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("UDP port of the server (default 123)."),
                                        QStringLiteral("N"));
    const QCommandLineOption timeoutOption(
        QStringLiteral("timeout"), QStringLiteral("Longest wait for the reply (default 2000)."),
        QStringLiteral("MS"));
    const QCommandLineOption noStratumOption(
        QStringLiteral("no-stratum-check"),
        QStringLiteral("Accept replies of stratum 0 and above 15."));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("Print one JSON object."));
    parser.addOptions({portOption, timeoutOption, noStratumOption, jsonOption});

    QStringList arguments;
    // The parser reads this call's argv, not the arguments of any application instance that
    // already existed.
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (!parser.parse(arguments)) {
        PrintError(parser.errorText());
        return ExitError;
    }
    if (HelpRequested(parser)) {
        std::fputs(CommandHelpText(parser).toLocal8Bit().constData(), stdout);
        return ExitUsable;
    }
    const QStringList positional = parser.positionalArguments();
    // HOST is optional, and more than one is an error.
    if (positional.size() > 1) {
        PrintError(QStringLiteral("expected at most one HOST, got %1").arg(positional.size()));
        return ExitError;
    }

    TIdSNTP client;
    // Port and timeout are checked before anything touches the network. A value out of range ends
    // with exit code 2 and the client left unused.
    if (parser.isSet(portOption)) {
        const auto port = ParseBounded(parser.value(portOption), 1, 65535);
        if (!port) {
            PrintError(QStringLiteral("invalid port \"%1\": expected 1 to 65535")
                           .arg(parser.value(portOption)));
            return ExitError;
        }
        client.setPort(static_cast<quint16>(*port));
    }
    if (parser.isSet(timeoutOption)) {
        const auto timeout = ParseBounded(parser.value(timeoutOption), 1, MaxTimeoutMs);
        if (!timeout) {
            PrintError(QStringLiteral("invalid timeout \"%1\": expected 1 to %2 milliseconds")
                           .arg(parser.value(timeoutOption))
                           .arg(MaxTimeoutMs));
            return ExitError;
        }
        client.setReceiveTimeout(*timeout);
    }
    // The stratum check is on unless --no-stratum-check is given.
    client.setStratumCheck(!parser.isSet(noStratumOption));

    // Without HOST, the server the window asks: the first line of
    // "server.txt" beside the executable, else the built-in default; after
    // an error with it, once more the numeric fallback address.
    const bool explicitHost = !positional.isEmpty();
    QString host;
    if (explicitHost) {
        host = positional.first();
    } else if (QFileInfo::exists(ServerFilePath())) {
        // An unreadable server file is not fatal. The message is printed and the built-in default
        // host is asked instead.
        try {
            host = ReadServerName(ServerFilePath());
        } catch (const std::exception& error) {
            host = DefaultServerHost();
            PrintError(QStringLiteral("%1; asking %2").arg(QString::fromStdString(error.what()), host));
        }
    } else {
        host = DefaultServerHost();
    }

    bool fallback = false;
    // The host is changed only while the client is inactive. ServerDateTime runs the exchange, and
    // its outcome is read afterwards through LastExchange. An exception from it propagates to the
    // caller.
    const auto ask = [&client](const QString& server) {
        client.setActive(false);
        client.setHost(server);
        client.setActive(true);
        client.ServerDateTime();
        client.setActive(false);
    };
    // The inner handler retries once with the fallback address, and only when no HOST was given.
    // An explicit host rethrows. Both that and a failure of the fallback reach the outer handler,
    // which exits with 2.
    try {
        try {
            ask(host);
        } catch (const std::exception& error) {
            if (explicitHost) throw;
            const QString address = FallbackServerAddress();
            PrintError(QStringLiteral("%1; trying the fallback address %2")
                           .arg(QString::fromStdString(error.what()), address));
            host = address;
            fallback = true;
            ask(host);
        }
    } catch (const std::exception& error) {
        PrintError(QString::fromStdString(error.what()));
        return ExitError;
    }

    const bool json = parser.isSet(jsonOption);
    const TSntpExchange& exchange = client.LastExchange();
    const bool usable = exchange.Outcome == TSntpOutcome::Usable;
    // JSON is printed, as UTF-8, even for an unusable reply. Plain text is printed only for a
    // usable one. In both modes an unusable reply also writes a message to stderr and returns 1.
    if (json) {
        std::fputs((Json(host, fallback, client) + QLatin1Char('\n')).toUtf8().constData(), stdout);
    } else if (usable) {
        std::fputs(PlainText(host, client).toLocal8Bit().constData(), stdout);
    }
    if (!usable) {
        PrintError(QStringLiteral("no usable reply from %1 (%2 port %3): %4")
                       .arg(host, exchange.Address.toString())
                       .arg(exchange.Port)
                       .arg(RejectionReason(exchange)));
        return ExitNoUsableReply;
    }
    return ExitUsable;
}

}  // namespace kelvaron
