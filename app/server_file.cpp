#include "app/server_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/settings.h"
#include "base/errors.h"

namespace kelvaron {

namespace {

// The message reads like "Cannot open <path>: <system error text>". Being noreturn, callers go on
// as if the step succeeded.
[[noreturn]] void Fail(const char* what, const QString& path, int error) {
    throw EInOutError(std::string(what) + " " + path.toStdString() + ": " + std::strerror(error));
}

}  // namespace

QString ServerFilePath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(ServerFileName));
}

QString ReadServerName(const QString& path) {
    // stdio rather than QFile: QFile reads ahead in large blocks of its own,
    // and the point here is to read no further than the first line break.
    const QByteArray nativePath = QFile::encodeName(path);
    std::FILE* file = std::fopen(nativePath.constData(), "rb");
    if (file == nullptr) Fail("Cannot open", path, errno);

    // The file is closed even after a failed read. errno is saved right after fclose, before later
    // calls can overwrite it. A read error is reported ahead of a close error.
    const TFirstLine line = ReadFirstLine(file);
    // Closed in every case, also after a failed read.
    const bool closed = std::fclose(file) == 0;
    const int closeError = errno;
    if (line.ReadError != 0) Fail("Cannot read", path, line.ReadError);
    if (!closed) Fail("Cannot close", path, closeError);
    // A line still incomplete after the loop in ReadFirstLine is reported as too long.
    if (!line.Complete) {
        throw EInOutError("Cannot read " + path.toStdString() + ": the first line is longer than " +
                          std::to_string(MaxServerLineBytes) + " bytes");
    }
    return QString::fromLocal8Bit(line.Bytes.data(), static_cast<qsizetype>(line.Bytes.size()));
}

// The loop runs while size <= MaxServerLineBytes, so up to MaxServerLineBytes + 1 bytes can be
// taken. If none of them is a line break, Complete stays false. A line of exactly
// MaxServerLineBytes bytes followed by '\n' is complete. An empty file gives Complete true with no
// bytes. Either '\r' or '\n' ends the line, so CRLF files work.
TFirstLine ReadFirstLine(std::FILE* file) {
    TFirstLine line;
    while (line.Bytes.size() <= MaxServerLineBytes) {
        const int c = std::fgetc(file);
        if (c == EOF) {
            if (std::ferror(file)) {
                // A read error always leaves a nonzero code, falling back to EIO when errno was
                // not set, because zero means no error.
                line.ReadError = errno != 0 ? errno : EIO;
            } else {
                line.Complete = true;
            }
            break;
        }
        if (c == '\r' || c == '\n') {
            line.Complete = true;
            break;
        }
        line.Bytes.push_back(static_cast<char>(c));
    }
    return line;
}

namespace {

// Hexadecimal groups and colons (and a dotted IPv4 tail), at least two
// colons: the form of an IPv6 address; the look-up judges the rest. No zone
// index: a link-local server is not named in a file.
bool LooksLikeIpv6(const QString& text) {
    // "::1" passes. "fe80::1%eth0" fails on the '%', and "a:b" fails for having only one colon.
    if (text.count(QLatin1Char(':')) < 2) return false;
    for (const QChar c : text) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex && c != QLatin1Char(':') && c != QLatin1Char('.')) return false;
    }
    return true;
}

// The message for a line that begins with "nts://" but names no server.
TServerName BadNtsLine(const QString& line, const QString& why) {
    // The result has Nts set and Error filled in, while Host stays empty.
    TServerName name;
    name.Nts = true;
    name.Error = QStringLiteral("the server line \"%1\" is no Network Time Security server (%2): "
                                "write nts://host or nts://host:port")
                     .arg(line, why);
    return name;
}

}  // namespace

TServerName ParseServerName(const QString& line) {
    static const QString scheme = QStringLiteral("nts://");
    if (!line.startsWith(scheme, Qt::CaseInsensitive)) {
        TServerName plain;
        plain.Host = line;
        return plain;
    }
    const QString rest = line.mid(scheme.size());
    for (const QChar c : rest) {
        if (c.isSpace() || c.category() == QChar::Other_Control) return BadNtsLine(line, QStringLiteral("a blank or control character"));
    }
    if (rest.contains(QLatin1Char('@'))) return BadNtsLine(line, QStringLiteral("user information"));
    if (rest.contains(QLatin1Char('/')) || rest.contains(QLatin1Char('\\'))) return BadNtsLine(line, QStringLiteral("a path"));
    if (rest.contains(QLatin1Char('?')) || rest.contains(QLatin1Char('#'))) return BadNtsLine(line, QStringLiteral("a query or fragment"));

    QString host;
    QString portText;
    bool hasPort = false;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0) return BadNtsLine(line, QStringLiteral("no closing bracket"));
        host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':'))) return BadNtsLine(line, QStringLiteral("text after the bracket"));
            hasPort = true;
            portText = after.mid(1);
        }
        if (!LooksLikeIpv6(host)) return BadNtsLine(line, QStringLiteral("no IPv6 address in the brackets"));
    } else {
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        // A second colon outside brackets means an unbracketed IPv6 address, which would make the
        // port ambiguous.
        if (colon >= 0 && rest.indexOf(QLatin1Char(':'), colon + 1) >= 0) {
            return BadNtsLine(line, QStringLiteral("an IPv6 address must be in brackets"));
        }
        host = colon >= 0 ? rest.left(colon) : rest;
        if (colon >= 0) {
            hasPort = true;
            portText = rest.mid(colon + 1);
        }
        if (host.contains(QLatin1Char('[')) || host.contains(QLatin1Char(']'))) {
            return BadNtsLine(line, QStringLiteral("a stray bracket"));
        }
    }
    if (host.isEmpty()) return BadNtsLine(line, QStringLiteral("no host"));

    TServerName name;
    name.Nts = true;
    name.Host = host;
    if (hasPort) {
        bool digitsOnly = !portText.isEmpty() && portText.size() <= 5;
        for (const QChar c : portText) digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const int port = digitsOnly ? portText.toInt() : 0;
        if (port < 1 || port > 65535) return BadNtsLine(line, QStringLiteral("the port must be 1 to 65535"));
        name.KePort = static_cast<quint16>(port);
    }
    return name;
}

}  // namespace kelvaron
