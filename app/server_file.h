// "server.txt": the file beside the executable whose first line names the
// SNTP server. Read by the window at start and by `kelvaron query`.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdio>
#include <string>

namespace kelvaron {

// The longest first line taken from the file. A host name has at most 253
// characters; the bound keeps a huge file, or a link to /dev/zero, from
// being read whole.
inline constexpr std::size_t MaxServerLineBytes = 4096;

// The folder of the running executable (links resolved) followed by
// "server.txt". The working directory plays no part.
QString ServerFilePath();

// The first line of the file at `path`: everything up to the first carriage
// return or line feed, or up to the end of the file, unchanged (blanks kept,
// nothing checked). Later lines are never read. Raises EInOutError with the
// path and the system's reason when the file cannot be opened, read or
// closed, and when no line break or end of file comes within
// MaxServerLineBytes.
QString ReadServerName(const QString& path);

// What ReadFirstLine found in a stream.
struct TFirstLine {
    // The line without its break; when the line is not complete, the bytes
    // read before the reading stopped.
    std::string Bytes;
    // A carriage return, a line feed or the end of the stream came within
    // MaxServerLineBytes.
    bool Complete = false;
    // The system's error number when a read failed, else 0.
    int ReadError = 0;
};

// The reading beneath ReadServerName: takes bytes from `file` up to the first
// carriage return or line feed, the end of the stream, a read error, or
// MaxServerLineBytes + 1 bytes without a break, whichever comes first. Reads
// nothing after the break; leaves the stream open.
TFirstLine ReadFirstLine(std::FILE* file);

// What the server file's line names: a plain SNTP server (the line as it
// stands, today's meaning), or a Network Time Security server written as
// "nts://host" or "nts://host:port" (the key-exchange port, 4460 unless
// given; an IPv6 address in brackets, "nts://[::1]:4460").
struct TServerName {
    QString Host;
    bool Nts = false;
    quint16 KePort = 4460;
    // Set when the line begins with "nts://" but what follows is no host
    // with an optional port (an empty host, a bad port, a path, user
    // information, a query): the message names the line. Such a line is never
    // taken as a plain server.
    QString Error;
};

TServerName ParseServerName(const QString& line);

}  // namespace kelvaron
