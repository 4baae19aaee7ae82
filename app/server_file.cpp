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

    const TFirstLine line = ReadFirstLine(file);
    // Closed in every case, also after a failed read.
    const bool closed = std::fclose(file) == 0;
    const int closeError = errno;
    if (line.ReadError != 0) Fail("Cannot read", path, line.ReadError);
    if (!closed) Fail("Cannot close", path, closeError);
    if (!line.Complete) {
        throw EInOutError("Cannot read " + path.toStdString() + ": the first line is longer than " +
                          std::to_string(MaxServerLineBytes) + " bytes");
    }
    return QString::fromLocal8Bit(line.Bytes.data(), static_cast<qsizetype>(line.Bytes.size()));
}

TFirstLine ReadFirstLine(std::FILE* file) {
    TFirstLine line;
    while (line.Bytes.size() <= MaxServerLineBytes) {
        const int c = std::fgetc(file);
        if (c == EOF) {
            if (std::ferror(file)) {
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

}  // namespace kelvaron
