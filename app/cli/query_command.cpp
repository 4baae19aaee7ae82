// kelvaron query [HOST] [--nts] [--port N] [--ntp-port N] [--timeout MS]
//                [--no-stratum-check] [--json]
// One SNTP exchange, plain or authenticated with Network Time Security,
// printed for a person or as one JSON object.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "app/cli/cli_common.h"
#include "app/commands.h"
#include "app/cli/json_writer.h"
#include "app/server_file.h"
#include "app/settings.h"
#include "base/datetime.h"
#include "sntp/IdSNTP.h"
#include "sntp/server_clock.h"

namespace kelvaron {

namespace {

// Runs one SNTP or Network Time Security exchange from the command line and reports it. The
// options and the HOST (or server.txt, or the built-in default) are checked and gathered into one
// TServerClockSettings, and any bad value ends the run with exit code 2 before a packet is sent. A
// TServerClock then runs the exchange on a local event loop. Its last report is printed as plain
// lines or, with --json, through Json. A usable reply exits with 0, a refusal or a rejected or
// missing reply with 1, and a failed exchange or an unwritable output with 2.
constexpr int ExitUsable = 0;
constexpr int ExitNoUsableReply = 1;
constexpr int ExitError = 2;

// Ten minutes, the upper bound of --timeout; since WholeExchangeMs is set to the same value, it
// also bounds the look-up, key exchange and fallback together.
constexpr int MaxTimeoutMs = 600000;

constexpr char CommandName[] = "kelvaron query";

void PrintError(const QString& message) {
    PrintLine(stderr, QStringLiteral("kelvaron query: ") + message);
}

// Returns an empty string when there is nothing to report, as for a usable reply, which Json turns
// into a null "reason". Outcomes without a parsed reply return at once; only Rejected falls
// through to the second switch, which names the check the reply failed.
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
        case TReplyRejection::KissOfDeath:
            return QStringLiteral("kiss-o'-death %1 (stratum 0)").arg(QString::fromStdString(KissText(exchange.Reply)));
        case TReplyRejection::BadVersion:
            return QStringLiteral("version %1").arg(exchange.Reply.Version);
        case TReplyRejection::None:
            break;
    }
    return {};
}

// An NTP timestamp as ISO 8601 UTC with microseconds,
// "2024-01-15T10:20:30.123456Z".
QString IsoMicroseconds(TNtpTimestamp stamp) {
    // C++ division truncates toward zero, so an instant before 1970 gives a negative remainder;
    // the adjustment below moves it into [0, MicrosPerDay) and borrows a day. For micros = -1:
    // days 0 and ofDay -1 become days -1 and ofDay 86399999999, that is 23:59:59.999999 of the
    // previous day.
    constexpr std::int64_t MicrosPerDay = 86400000000;
    const std::int64_t micros = UnixNanosFromNtpTimestamp(stamp) / 1000;
    std::int64_t days = micros / MicrosPerDay;
    std::int64_t ofDay = micros % MicrosPerDay;
    if (ofDay < 0) {
        ofDay += MicrosPerDay;
        --days;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    // Only the date is taken from DecodeDateTime, fed a whole day count; the time of day comes
    // from the integer ofDay, so rounding a fractional double day cannot shift the microseconds.
    DecodeDateTime(UnixEpochDateTime + static_cast<double>(days), year, month, day, hour, minute, second, msec);
    const std::int64_t seconds = ofDay / 1000000;
    // For ofDay = 37230123456: seconds = 37230, giving 10:20:30, and the remainder 123456 as the
    // fraction.
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", year, month, day,
                             static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                             static_cast<int>(seconds % 60), static_cast<int>(ofDay % 1000000));
}

// One compact object: {"host":"...","fallback":false,...}. Without a reply,
// the reply's fields are null.
std::string Json(const TExchangeReport& report) {
    const TSntpExchange& exchange = report.Exchange;
    // Only Usable and Rejected mean a reply was received and parsed; after NotRun, NoReply or
    // ShortReply the reply fields hold nothing, so the helpers below write null.
    const bool replied =
        exchange.Outcome == TSntpOutcome::Usable || exchange.Outcome == TSntpOutcome::Rejected;
    // A kiss-o'-death carries no time: its timestamps are left out.
    const bool kiss = replied && exchange.Rejection == TReplyRejection::KissOfDeath;
    TJsonWriter json;
    const auto number = [&](const char* key, int value) {
        json.Key(key);
        replied ? json.Integer(value) : json.Null();
    };
    const auto instant = [&](const char* key, TNtpTimestamp stamp) {
        json.Key(key);
        replied && !kiss ? json.String(IsoMicroseconds(stamp)) : json.Null();
    };
    // Milliseconds from the full 64-bit timestamps, every digit the double
    // holds.
    const auto ms = [&](const char* key, double seconds) {
        json.Key(key);
        replied && !kiss ? json.Number(seconds * 1000.0) : json.Null();
    };
    // A Network Time Security problem takes precedence over the reply's rejection; the final error
    // message in RunQueryCommand uses the same rule, so both outputs agree.
    const QString reason = report.NtsProblem.isEmpty() ? RejectionReason(exchange) : report.NtsProblem;
    json.BeginObject(TJsonLayout::Compact);
    json.Key("host").String(report.Host);
    json.Key("fallback").Bool(report.Fallback);
    json.Key("address").String(exchange.Address.toString());
    json.Key("port").Integer(exchange.Port);
    number("stratum", exchange.Reply.Stratum);
    number("leap", exchange.Reply.LeapIndicator);
    number("version", exchange.Reply.Version);
    number("mode", exchange.Reply.Mode);
    instant("originate", exchange.Originate);
    instant("receive", exchange.Receive);
    instant("transmit", exchange.Transmit);
    instant("destination", exchange.Destination);
    ms("offsetMs", exchange.OffsetSeconds());
    ms("delayMs", exchange.DelaySeconds());
    // True only for Usable, so a rejected reply still shows its header fields and timestamps but
    // with "usable" false and a reason.
    json.Key("usable").Bool(exchange.Outcome == TSntpOutcome::Usable);
    json.Key("reason");
    reason.isEmpty() ? json.Null() : json.String(reason);
    json.Key("kiss");
    kiss ? json.String(QString::fromStdString(KissText(exchange.Reply))) : json.Null();
    // Network Time Security: whether the time is authenticated (false for
    // every plain query), the key exchange's "host:port", and where the NTP
    // requests went; null for a plain query (and the NTP server before a
    // key exchange succeeded).
    const bool nts = !report.KeServer.isEmpty();
    json.Key("authenticated").Bool(report.Authenticated);
    json.Key("ntsKeServer");
    nts ? json.String(report.KeServer) : json.Null();
    json.Key("ntpServer");
    nts && !report.NtpServer.isEmpty() ? json.String(report.NtpServer) : json.Null();
    json.Key("ntpPort");
    // A port of 0 is written as null, as when no NTP server is known.
    nts && report.NtpPort != 0 ? json.Integer(report.NtpPort) : json.Null();
    json.End();
    return json.Text();
}

QString LocalText(TDateTime local) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDateTime(local, year, month, day, hour, minute, second, msec);
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", year, month, day, hour, minute,
                             second, msec);
}

QString PlainText(const TExchangeReport& report) {
    const TSntpExchange& exchange = report.Exchange;
    // The server's transmit time in the zone in force now, to the millisecond.
    const TDateTime transmitUtc = DecodeNtpTimestampUtc(exchange.Transmit);
    // The offset is subtracted to go from UTC to local time. RunQueryCommand's neighbour adds the
    // same offset to local time to get UTC, so for a zone one hour east (offset -60) the local
    // time is UTC plus one hour. The offset is taken at the transmit instant itself.
    const TDateTime transmitLocal = transmitUtc - static_cast<double>(LocalTimeOffsetMinutes(transmitUtc)) / MinsPerDay;
    QString out;
    out += QStringLiteral("Server: %1 (%2) port %3\n")
               .arg(report.Host, exchange.Address.toString())
               .arg(exchange.Port);
    out += QStringLiteral("Server time (local): %1\n").arg(LocalText(transmitLocal));
    // The %+ flag always prints a sign, so an offset of 0.5 ms shows as +0.500 ms and a negative
    // one keeps its minus.
    out += QString::asprintf("Offset: %+.3f ms\n", exchange.OffsetSeconds() * 1000.0);
    out += QString::asprintf("Round-trip delay: %+.3f ms\n", exchange.DelaySeconds() * 1000.0);
    out += QStringLiteral("Stratum: %1\n").arg(exchange.Reply.Stratum);
    out += QStringLiteral("Leap indicator: %1\n").arg(exchange.Reply.LeapIndicator);
    out += report.Authenticated
               ? QStringLiteral("Authentication: Network Time Security (key exchange with %1)\n").arg(report.KeServer)
               : QStringLiteral("Authentication: none (plain SNTP)\n");
    return out;
}

// Reads a whole number within [low, high], or nothing.
std::optional<int> ParseBounded(const QString& text, int low, int high) {
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // The range is checked on the 64-bit value before the cast, so the cast never truncates; text
    // that is not a whole number, or 0 for a port, is refused.
    if (!ok || value < low || value > high) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

int RunQueryCommand(int argc, char* argv[]) {
    // QCoreApplication keeps a reference to argc, so appArgc must outlive ownApp; being declared
    // first, it is destroyed after it.
    int appArgc = argc;
    std::optional<QCoreApplication> ownApp;
    // An application object is created only when none exists, so the command also runs inside a
    // process that already has one.
    if (QCoreApplication::instance() == nullptr) ownApp.emplace(appArgc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Ask an SNTP server for the time once, plain or authenticated with\n"
                       "Network Time Security (RFC 8915)."));
    parser.addHelpOption();
    parser.addPositionalArgument(
        QStringLiteral("host"),
        QStringLiteral("Server to ask. Without it: the first line of server.txt beside the "
                       "program, else %1; after an error with that server (a name that "
                       "cannot be resolved, a socket error), once more %2. nts://HOST or "
                       "nts://HOST:PORT (here or in server.txt) names a Network Time Security server "
                       "and its key-exchange port, as --nts does.")
            .arg(DefaultServerHost(), FallbackServerAddress()),
        QStringLiteral("[HOST]"));
    const QCommandLineOption ntsOption(
        QStringLiteral("nts"),
        QStringLiteral("Authenticate the time with Network Time Security: HOST is the key-exchange server "
                       "(TLS 1.3, its certificate checked against the system's trust store), the NTP "
                       "requests go where the key exchange says. No fallback address, and never plain "
                       "SNTP."));
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Port of the server named: the UDP port of a plain server (default 123), the TCP "
                       "key-exchange port of a Network Time Security server (default 4460)."),
        QStringLiteral("N"));
    const QCommandLineOption ntpPortOption(
        QStringLiteral("ntp-port"),
        QStringLiteral("Network Time Security only: the UDP port of the NTP requests, instead of the one "
                       "the key exchange names (default 123)."),
        QStringLiteral("N"));
    const QCommandLineOption timeoutOption(
        QStringLiteral("timeout"),
        QStringLiteral("Longest wait in all, the name's look-up, a key exchange and a fallback included (default 2000)."),
        QStringLiteral("MS"));
    const QCommandLineOption noStratumOption(
        QStringLiteral("no-stratum-check"),
        QStringLiteral("Accept replies of stratum 0 and above 15."));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("Print one JSON object."));
    parser.addOptions({ntsOption, portOption, ntpPortOption, timeoutOption, noStratumOption, jsonOption});

    QStringList arguments;
    // The arguments come from argv rather than QCoreApplication::arguments(), which would give
    // those of an application object created elsewhere.
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (!parser.parse(arguments)) {
        PrintError(parser.errorText());
        return ExitError;
    }
    if (HelpRequested(parser)) {
        return WriteProduced(CommandName, [&parser] { return CommandHelpText(parser, QueryUsage).toStdString(); });
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        PrintError(QStringLiteral("expected at most one HOST, got %1").arg(positional.size()));
        return ExitError;
    }

    TServerClockSettings settings;
    std::optional<quint16> port;
    // Both port options share one check of 1 to 65535. --port is held aside because it names the
    // key-exchange port or the plain UDP port depending on whether Network Time Security is
    // chosen, which is known only after the host is parsed. --ntp-port goes straight into
    // settings.Port and is marked as set.
    for (const QCommandLineOption* option : {&portOption, &ntpPortOption}) {
        if (!parser.isSet(*option)) continue;
        const auto value = ParseBounded(parser.value(*option), 1, 65535);
        if (!value) {
            PrintError(QStringLiteral("invalid port \"%1\": expected 1 to 65535").arg(parser.value(*option)));
            return ExitError;
        }
        if (option == &portOption) {
            port = static_cast<quint16>(*value);
        } else {
            settings.Port = static_cast<quint16>(*value);
            settings.NtsNtpPortSet = true;
        }
    }
    if (parser.isSet(timeoutOption)) {
        const auto timeout = ParseBounded(parser.value(timeoutOption), 1, MaxTimeoutMs);
        if (!timeout) {
            PrintError(QStringLiteral("invalid timeout \"%1\": expected 1 to %2 milliseconds")
                           .arg(parser.value(timeoutOption))
                           .arg(MaxTimeoutMs));
            return ExitError;
        }
        settings.ReceiveTimeoutMs = *timeout;
    }
    settings.StratumCheck = !parser.isSet(noStratumOption);

    // Without HOST, the server the window asks: the first line of
    // "server.txt" beside the executable, else the built-in default; after
    // an error with it, once more the numeric fallback address.
    const bool explicitHost = !positional.isEmpty();
    QString host;
    if (explicitHost) {
        host = positional.first();
    } else if (QFileInfo::exists(ServerFilePath())) {
        try {
            host = ReadServerName(ServerFilePath());
        } catch (const std::exception& error) {
            host = DefaultServerHost();
            PrintError(QStringLiteral("%1; asking %2").arg(QString::fromStdString(error.what()), host));
        }
    } else {
        host = DefaultServerHost();
    }
    // "nts://host[:port]" names a Network Time Security server; a line that
    // begins so but names none is an error, never a plain server.
    const TServerName name = ParseServerName(host);
    if (!name.Error.isEmpty()) {
        PrintError(name.Error);
        return ExitError;
    }
    settings.Host = name.Host;
    settings.Nts = name.Nts || parser.isSet(ntsOption);
    settings.NtsKePort = name.Nts ? name.KePort : NtsDefaultKePort;
    if (port) {
        if (settings.Nts) {
            settings.NtsKePort = *port;
        } else {
            settings.Port = *port;
        }
    }
    // Checked only here, because settings.Nts depends on both the host text and --nts.
    if (settings.NtsNtpPortSet && !settings.Nts) {
        PrintError(QStringLiteral("--ntp-port is for a Network Time Security server (--nts or nts://)"));
        return ExitError;
    }
    // The window's rule: the fallback address once, after an error with the
    // configured server; none with an explicit HOST, and never for a Network
    // Time Security server.
    if (!explicitHost && !settings.Nts) settings.FallbackAddress = FallbackServerAddress();
    // The whole exchange, look-up and fallback included, within the time-out.
    settings.WholeExchangeMs = settings.ReceiveTimeoutMs;
    TServerClock clock(settings, TSntpEnvironment::System());
    QEventLoop loop;
    // Whatever the verdict, the end of the exchange only stops the loop; the result is read
    // afterwards from LastReport.
    clock.setOnExchangeEnded([&loop](const TExchangeReport&, TServerClockVerdict) { loop.quit(); });
    clock.StartExchange(true);
    // The loop runs only while the exchange is pending. An exchange that ended inside
    // StartExchange has already called quit(), which has no effect on a loop that is not yet
    // running, and exec would then wait for nothing.
    if (clock.Pending()) loop.exec();
    const TExchangeReport report = clock.LastReport();
    // The failed host's error goes to stderr even with --json, so the JSON on stdout stays a
    // single object.
    if (report.Fallback) {
        PrintError(QStringLiteral("%1; trying the fallback address %2").arg(report.HostError, report.Host));
    }
    // A failed exchange prints only its error, with no JSON object, and exits with 2.
    if (report.Result == TExchangeResult::Failed) {
        PrintError(report.Error);
        return ExitError;
    }

    // RFC 4330 section 8: a kiss-o'-death is no time, and says what the
    // server wants of its client.
    if (report.Result == TExchangeResult::Refused || report.Result == TExchangeResult::SlowDown) {
        // With --json the object is written first and the refusal then goes to stderr; a write
        // failure returns its own exit code instead of 1.
        if (parser.isSet(jsonOption)) {
            const std::string text = Json(report) + '\n';
            const int written = WriteProduced(CommandName, [&text] { return text; });
            if (written != 0) return written;
        }
        const QString code = QString::fromStdString(KissText(report.Exchange.Reply));
        const QString where = QStringLiteral("%1 (%2 port %3)")
                                  .arg(report.Host, report.Exchange.Address.toString())
                                  .arg(report.Exchange.Port);
        PrintError(report.Result == TExchangeResult::Refused
                       ? QStringLiteral("%1 refused access (kiss code %2)").arg(where, code)
                       : QStringLiteral("%1 asked to be asked less often (kiss code %2): slow down").arg(where, code));
        return ExitNoUsableReply;
    }

    const bool usable = report.Result == TExchangeResult::Usable;
    // JSON is printed for any reply or none, but the plain lines only for a usable reply, since
    // PlainText shows the server time, which a rejected or missing reply does not carry.
    if (parser.isSet(jsonOption) || usable) {
        const std::string text = parser.isSet(jsonOption) ? Json(report) + '\n' : PlainText(report).toStdString();
        const int written = WriteProduced(CommandName, [&text] { return text; });
        if (written != 0) return written;
    }
    if (!usable) {
        const TSntpExchange& exchange = report.Exchange;
        // The reason follows the same rule as the "reason" member of the JSON: the Network Time
        // Security problem, else the rejection.
        PrintError(QStringLiteral("no usable reply from %1 (%2 port %3): %4")
                       .arg(report.Host, exchange.Address.toString())
                       .arg(exchange.Port)
                       .arg(report.NtsProblem.isEmpty() ? RejectionReason(exchange) : report.NtsProblem));
        return ExitNoUsableReply;
    }
    return ExitUsable;
}

}  // namespace kelvaron
