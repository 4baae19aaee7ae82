// The first line of "server.txt": what is taken, what is never read, and the
// errors, with the path and the system's reason.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <string>
#include <unistd.h>

#include "app/server_file.h"
#include "base/errors.h"

namespace kelvaron {
namespace {

// Each test gets its own temporary directory, and Write always targets the same server.txt inside
// it, so a test that calls Write several times reads only the latest content.
class ServerFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    // Truncate makes each call replace the previous case's bytes rather than append to them; a
    // failed open or short write is only an EXPECT failure, and the path is still returned so the
    // test goes on.
    QString Write(const QByteArray& content) {
        const QString path = FDir.filePath(QStringLiteral("server.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(content), content.size());
        return path;
    }
    // The message of the EInOutError that reading `path` raises.
    static std::string ErrorOf(const QString& path) {
        // Only EInOutError is caught: any other exception leaves the test, and a normal return
        // falls through to the failure below with an empty message.
        try {
            ReadServerName(path);
        } catch (const EInOutError& error) {
            return error.what();
        }
        ADD_FAILURE() << "no EInOutError for " << path.toStdString();
        return {};
    }
    QTemporaryDir FDir;
};

struct LineCase {
    const char* what;
    QByteArray content;
    QString firstLine;
};

// Carriage return, alone or before a line feed, ends the line like a line feed. Blanks and tabs
// stay. The bytes are decoded as UTF-8. Both empty cases expect an empty string.
TEST_F(ServerFile, FirstLineIsTakenUnchanged) {
    const LineCase cases[] = {
        {"one line", "ntp.example.org\n", QStringLiteral("ntp.example.org")},
        {"no line break", "ntp.example.org", QStringLiteral("ntp.example.org")},
        {"trailing and leading blanks kept", "  ntp.example.org \t\n", QStringLiteral("  ntp.example.org \t")},
        {"CRLF", "ntp.example.org\r\nsecond\r\n", QStringLiteral("ntp.example.org")},
        {"CR alone", "ntp.example.org\rsecond", QStringLiteral("ntp.example.org")},
        {"second line ignored", "first\nsecond\n", QStringLiteral("first")},
        {"empty file", "", QString()},
        {"empty first line", "\nntp.example.org\n", QString()},
        {"UTF-8 name", "zeit.\xc3\xbc" "ber.example\n", QStringLiteral("zeit.\u00fcber.example")},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(ReadServerName(Write(c.content)), c.firstLine) << c.what;
    }
}

// A second line that is not text at all is never looked at.
TEST_F(ServerFile, NothingAfterTheFirstLineBreakIsRead) {
    // The first line ends after 16 bytes, followed by 64 MiB of 'x', so the name must come from
    // those first bytes alone.
    QByteArray content("ntp.example.org\n");
    content.append(QByteArray(64 * 1024 * 1024, 'x'));
    EXPECT_EQ(ReadServerName(Write(content)), QStringLiteral("ntp.example.org"));
}

TEST_F(ServerFile, ALineAtTheBoundIsTakenOneByteMoreIsRefused) {
    // The message text ties MaxServerLineBytes to 4096. With that bound, 4096 bytes plus a line
    // break and 4096 bytes with no break are both taken whole, while 4097 bytes before the break
    // are refused.
    const QByteArray atBound(static_cast<qsizetype>(MaxServerLineBytes), 'a');
    EXPECT_EQ(ReadServerName(Write(atBound + "\n")).size(), static_cast<qsizetype>(MaxServerLineBytes));
    EXPECT_EQ(ReadServerName(Write(atBound)).size(), static_cast<qsizetype>(MaxServerLineBytes));
    const std::string error = ErrorOf(Write(atBound + "a\n"));
    EXPECT_NE(error.find("longer than 4096 bytes"), std::string::npos) << error;
}

// 100 MB without a line break, as a sparse file, and a link to /dev/zero,
// which has no end: a reader that took the whole first line would exhaust
// memory or never return.
TEST_F(ServerFile, AHugeFirstLineIsRefusedWithoutReadingIt) {
    const QString sparse = Write("x");
    // Extending the one-byte file to 100 MiB adds zero bytes without writing them, so the file
    // costs little disk yet has no line break anywhere.
    ASSERT_EQ(::truncate(QFile::encodeName(sparse).constData(), 100LL * 1024 * 1024), 0);
    const std::string error = ErrorOf(sparse);
    EXPECT_NE(error.find("Cannot read " + sparse.toStdString()), std::string::npos) << error;

    // /dev/zero never reaches an end of file, so only a reader that stops at the bound can return
    // here.
    const QString link = FDir.filePath(QStringLiteral("zero.txt"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), link));
    EXPECT_NE(ErrorOf(link).find("longer than"), std::string::npos);
}

TEST_F(ServerFile, ErrorsNameThePathAndTheReason) {
    // The missing file fails at opening and the directory at reading; each message gives the path,
    // then a colon and the system's text for the error.
    const QString missing = FDir.filePath(QStringLiteral("missing.txt"));
    EXPECT_EQ(ErrorOf(missing), "Cannot open " + missing.toStdString() + ": No such file or directory");
    EXPECT_EQ(ErrorOf(FDir.path()), "Cannot read " + FDir.path().toStdString() + ": Is a directory");
}

TEST(ServerFilePath, IsBesideTheExecutableWhateverTheWorkingDirectory) {
    int argc = 1;
    char name[] = "server_file_test";
    char* argv[] = {name, nullptr};
    // QCoreApplication::applicationFilePath needs an application object, so one is made here from
    // a one-entry argv.
    QCoreApplication app(argc, argv);
    const QString before = QDir::currentPath();
    QTemporaryDir elsewhere;
    // The working directory is moved to a fresh temporary one only for the ServerFilePath call and
    // restored before the checks, so a failing check leaves the process where it was.
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    const QString path = ServerFilePath();
    QDir::setCurrent(before);
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("server.txt"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
    EXPECT_NE(QFileInfo(path).absolutePath(), QFileInfo(elsewhere.path()).canonicalFilePath());
}

// What a line of the file names: a plain server as it stands, or a Network
// Time Security server with its key-exchange port.
TEST(ParseServerName, PlainNamesStandAndNtsNamesGiveHostAndKeyExchangePort) {
    const struct {
        const char* Line;
        const char* Host;
        bool Nts;
        int KePort;
    } cases[] = {
        {"ntp.example.org", "ntp.example.org", false, 4460},
        {" pool.ntp.org ", " pool.ntp.org ", false, 4460},  // unchanged, as ever
        {"192.0.2.1", "192.0.2.1", false, 4460},
        {"::1", "::1", false, 4460},
        {"ntsx://host", "ntsx://host", false, 4460},
        {"nts://time.example.org", "time.example.org", true, 4460},
        {"NTS://time.example.org", "time.example.org", true, 4460},
        {"nts://time.example.org:4461", "time.example.org", true, 4461},
        {"nts://localhost:1", "localhost", true, 1},
        {"nts://localhost:65535", "localhost", true, 65535},
        {"nts://127.0.0.1:123", "127.0.0.1", true, 123},
        {"nts://[::1]", "::1", true, 4460},
        {"nts://[::1]:4460", "::1", true, 4460},
        {"nts://[2001:db8::5]:9", "2001:db8::5", true, 9},
    };
    for (const auto& c : cases) {
        const TServerName name = ParseServerName(QString::fromUtf8(c.Line));
        EXPECT_TRUE(name.Error.isEmpty()) << c.Line << ": " << name.Error.toStdString();
        EXPECT_EQ(name.Host, QString::fromUtf8(c.Host)) << c.Line;
        EXPECT_EQ(name.Nts, c.Nts) << c.Line;
        EXPECT_EQ(name.KePort, c.KePort) << c.Line;
    }
}

TEST(ParseServerName, MalformedNtsLineIsAnErrorNamingIt) {
    // The lines cover an empty host, ports that are 0, above 65535, signed or not all digits, a
    // path, user, query or fragment, an IPv6 host without brackets, broken brackets, an IPv4 host
    // in brackets, blanks, a zone index and hex groups that are not a valid IPv6 address.
    for (const char* line : {"nts://", "nts://:4460", "nts://host:", "nts://host:0", "nts://host:65536",
                             "nts://host:99999999", "nts://host:12a", "nts://host:+12", "nts://host/",
                             "nts://host/path", "nts://user@host", "nts://host?x=1", "nts://host#f", "nts://::1",
                             "nts://[::1", "nts://[::1]x", "nts://[127.0.0.1]", "nts://[]:4460", "nts://ho st",
                             "nts://host ", "nts://host\\x", "nts://[fe80::1%eth0]", "nts://[zz::1]", "nts://[1:2]"}) {
        const TServerName name = ParseServerName(QString::fromUtf8(line));
        EXPECT_FALSE(name.Error.isEmpty()) << line << " gave host " << name.Host.toStdString();
        EXPECT_TRUE(name.Error.contains(QString::fromUtf8(line))) << name.Error.toStdString();
        EXPECT_TRUE(name.Nts) << line << ": never taken for a plain server";
    }
}

}  // namespace
}  // namespace kelvaron
