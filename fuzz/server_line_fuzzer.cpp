// libFuzzer target: arbitrary contents of "server.txt".
//
// Every input is read twice: from memory by ReadFirstLine, and from a file by
// ReadServerName, as the window and `kelvaron query` read it. Both must give
// exactly the bytes before the first line break, never more than
// MaxServerLineBytes of them, and refuse a longer first line. The line read
// is then parsed as a server name: a plain name stands as it is; a line
// beginning "nts://" gives a host and key-exchange port that, written back,
// parse to the same, or else an error naming the line, never a plain server.
// Any broken invariant traps.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/server_file.h"
#include "base/errors.h"

using namespace kelvaron;

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

// One file per fuzzing process, rewritten for each input; in memory where
// the system has /dev/shm, since rewriting a file on disk costs milliseconds.
const std::string& ScratchFile() {
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        if (access("/dev/shm", W_OK) == 0) folder = "/dev/shm";
        std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                           "/kelvaron-server-line-XXXXXX";
        const int fd = mkstemp(name.data());
        Require(fd >= 0);
        close(fd);
        std::atexit([] { std::remove(ScratchFile().c_str()); });
        return name;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    // The first line as the description says: everything before the first
    // carriage return or line feed.
    std::size_t lineEnd = 0;
    while (lineEnd < size && bytes[lineEnd] != '\r' && bytes[lineEnd] != '\n') ++lineEnd;
    const bool fits = lineEnd <= MaxServerLineBytes;
    const std::string expected(bytes, lineEnd);

    // From memory (an empty stream too: glibc takes a size of 0).
    std::string buffer(bytes, size);
    std::FILE* memory = fmemopen(buffer.data(), size, "r");
    Require(memory != nullptr);
    const TFirstLine line = ReadFirstLine(memory);
    const long position = std::ftell(memory);
    std::fclose(memory);

    Require(line.ReadError == 0);
    Require(line.Bytes.find_first_of("\r\n") == std::string::npos);
    Require(line.Complete == fits);
    if (fits) {
        Require(line.Bytes == expected);
        // Nothing after the line break was read.
        const std::size_t consumed = lineEnd + (lineEnd < size ? 1 : 0);
        Require(position == static_cast<long>(consumed));
    } else {
        // A first line that is too long is cut after one byte more than the
        // bound, so that it can be told from one exactly at the bound.
        Require(line.Bytes.size() == MaxServerLineBytes + 1);
        Require(expected.compare(0, line.Bytes.size(), line.Bytes) == 0);
    }

    // From a file, through the reader the program uses.
    const std::string& path = ScratchFile();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Require(file != nullptr);
    Require(std::fwrite(bytes, 1, size, file) == size);
    Require(std::fclose(file) == 0);
    try {
        const QString name = ReadServerName(QString::fromLocal8Bit(path.c_str()));
        Require(fits);
        Require(name == QString::fromLocal8Bit(expected.data(), static_cast<qsizetype>(expected.size())));
        Require(!name.contains(QLatin1Char('\r')) && !name.contains(QLatin1Char('\n')));
        const TServerName parsed = ParseServerName(name);
        if (!name.startsWith(QLatin1String("nts://"), Qt::CaseInsensitive)) {
            Require(!parsed.Nts && parsed.Error.isEmpty() && parsed.Host == name);
        } else if (!parsed.Error.isEmpty()) {
            Require(parsed.Nts && parsed.Error.contains(name));
        } else {
            Require(parsed.Nts && !parsed.Host.isEmpty() && parsed.KePort >= 1);
            for (const QChar c : {QLatin1Char('/'), QLatin1Char('@'), QLatin1Char('?'), QLatin1Char('#'), QLatin1Char(' ')}) {
                Require(!parsed.Host.contains(c));
            }
            const QString host = parsed.Host.contains(QLatin1Char(':')) ? QLatin1Char('[') + parsed.Host + QLatin1Char(']')
                                                                         : parsed.Host;
            const TServerName again =
                ParseServerName(QLatin1String("nts://") + host + QLatin1Char(':') + QString::number(parsed.KePort));
            Require(again.Error.isEmpty() && again.Nts && again.Host == parsed.Host && again.KePort == parsed.KePort);
        }
    } catch (const EInOutError& e) {
        Require(!fits);
        Require(std::strstr(e.what(), "the first line is longer than") != nullptr);
    }
    return 0;
}
