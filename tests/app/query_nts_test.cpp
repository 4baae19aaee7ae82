// kelvaron query with Network Time Security, as a separate process, against
// chronyd serving NTS on localhost (run_with_nts_chronyd.sh) and against the
// test's own key-exchange server (nts_ke_server.h) for the refusals.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nts_ke_server.h"
#include "refusing_clock.h"

namespace kelvaron {
namespace {

using test::MakeCertificate;
using test::TKeServer;
using test::TTestCertificate;
using Bytes = std::vector<std::uint8_t>;

// ExitCode stays -1 when the child did not finish within the wait or did not exit normally, so a
// check for 0, 1 or 2 also fails in those cases.
struct RunResult {
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

// The built-in servers point at "::1", where nothing listens.
RunResult RunQuery(const QStringList& arguments, const std::vector<std::pair<QString, QString>>& environment = {},
                   const QString& program = QStringLiteral(KELVARON_EXECUTABLE)) {
    // The built-in servers are overridden before the caller's variables, so an entry in
    // `environment` for the same name replaces "::1". TZ is fixed to UTC so that local times in
    // the output do not depend on the machine.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVARON_DEFAULT_SERVER"), QStringLiteral("::1"));
    env.insert(QStringLiteral("KELVARON_FALLBACK_ADDRESS"), QStringLiteral("::1"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC0"));
    for (const auto& [name, value] : environment) env.insert(name, value);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, QStringList{QStringLiteral("query")} + arguments);
    RunResult result;
    // The child gets 30 s. If it runs longer, it is killed and reaped, and the result keeps
    // ExitCode -1 and empty output.
    if (!process.waitForFinished(30000)) {
        ADD_FAILURE() << "kelvaron query did not finish";
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A crash counts as -1 rather than as whatever exit code Qt still reports for it.
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.Out = process.readAllStandardOutput();
    result.Err = process.readAllStandardError();
    return result;
}

// On a parse error the failure is recorded without stopping the test. The object of an invalid
// document is empty, so every later field check fails as well.
QJsonObject ParseJson(const QByteArray& out) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();
    return document.object();
}

// A few authenticated queries; the one with the least delay, whose offset
// is the least uncertain.
std::optional<QJsonObject> BestOf(const QStringList& arguments, const QString& program = QStringLiteral(KELVARON_EXECUTABLE)) {
    // Three runs, keeping the reply with the smallest delayMs; on a tie the earlier one stays. For
    // delays 0.4, 0.2 and 0.3 ms the second run is returned. The first run with a non-zero exit
    // returns nullopt at once, and the caller's ASSERT then stops.
    std::optional<QJsonObject> best;
    for (int i = 0; i < 3; ++i) {
        const RunResult r = RunQuery(arguments + QStringList{QStringLiteral("--json")}, {}, program);
        EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
        if (r.ExitCode != 0) return std::nullopt;
        const QJsonObject json = ParseJson(r.Out);
        if (!best || json[QStringLiteral("delayMs")].toDouble() < (*best)[QStringLiteral("delayMs")].toDouble()) best = json;
    }
    return best;
}

// Needs chronyd with NTS on localhost, its key exchange on port 4460 and its NTP on 123, serving
// stratum 3.
TEST(QueryNts, AuthenticatedQueryOfChronydIsWithinAMillisecondOfItsClock) {
    const std::optional<QJsonObject> json = BestOf({QStringLiteral("--nts"), QStringLiteral("localhost")});
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)[QStringLiteral("authenticated")], QJsonValue(true));
    EXPECT_EQ((*json)[QStringLiteral("usable")], QJsonValue(true));
    // Given only the host with --nts, the key exchange is reported on port 4460.
    EXPECT_EQ((*json)[QStringLiteral("ntsKeServer")], QJsonValue(QStringLiteral("localhost:4460")));
    EXPECT_EQ((*json)[QStringLiteral("ntpServer")], QJsonValue(QStringLiteral("localhost")));
    EXPECT_EQ((*json)[QStringLiteral("ntpPort")], QJsonValue(123));
    EXPECT_EQ((*json)[QStringLiteral("fallback")], QJsonValue(false));
    EXPECT_EQ((*json)[QStringLiteral("stratum")], QJsonValue(3));
    // chronyd serves this machine's own clock.
    EXPECT_LT(std::fabs((*json)[QStringLiteral("offsetMs")].toDouble()), 1.0)
        << "delay " << (*json)[QStringLiteral("delayMs")].toDouble() << " ms";
}

// The text names the authentication, or its absence.
TEST(QueryNts, TextNamesTheAuthentication) {
    // Each case pairs arguments with a line that must appear somewhere on standard output.
    const struct {
        QStringList Arguments;
        const char* Line;
    } cases[] = {
        {{QStringLiteral("--nts"), QStringLiteral("localhost")},
         "Authentication: Network Time Security (key exchange with localhost:4460)\n"},
        {{QStringLiteral("nts://127.0.0.1:4460")},
         "Authentication: Network Time Security (key exchange with 127.0.0.1:4460)\n"},
        {{QStringLiteral("127.0.0.1")}, "Authentication: none (plain SNTP)\n"},
    };
    // Every case expects exit code 0, so the plain case too needs an NTP server answering on
    // 127.0.0.1.
    for (const auto& c : cases) {
        const RunResult r = RunQuery(c.Arguments);
        EXPECT_EQ(r.ExitCode, 0) << c.Arguments.join(' ').toStdString() << ": " << r.Err.toStdString();
        EXPECT_TRUE(r.Out.contains(c.Line)) << r.Out.toStdString();
    }
}

// A plain query still writes the three key-exchange keys. contains() separates a missing key from
// one holding null, which isNull() alone would not.
TEST(QueryNts, PlainQuerySaysNotAuthenticated) {
    const RunResult r = RunQuery({QStringLiteral("127.0.0.1"), QStringLiteral("--json")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QJsonObject json = ParseJson(r.Out);
    EXPECT_EQ(json[QStringLiteral("authenticated")], QJsonValue(false));
    EXPECT_EQ(json[QStringLiteral("usable")], QJsonValue(true));
    for (const char* key : {"ntsKeServer", "ntpServer", "ntpPort"}) {
        EXPECT_TRUE(json.contains(QLatin1String(key))) << key;
        EXPECT_TRUE(json[QLatin1String(key)].isNull()) << key;
    }
}

// The program copied into a folder of its own, with a server.txt and its
// NTS module beside it.
class QueryNtsServerFile : public ::testing::Test {
protected:
    // Copies the program with its permission bits, so the copy can still be run. The NTS module
    // goes into a "modules" folder beside it under its own file name. A failed step ends SetUp,
    // and the test body is skipped.
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        FProgram = FDir.filePath(QStringLiteral("kelvaron"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KELVARON_EXECUTABLE), FProgram));
        ASSERT_TRUE(QFile::setPermissions(FProgram, QFile::permissions(QStringLiteral(KELVARON_EXECUTABLE))));
        ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("modules")));
        FModule = FDir.filePath(QStringLiteral("modules/") + QFileInfo(QStringLiteral(KELVARON_NTS_MODULE)).fileName());
        ASSERT_TRUE(QFile::copy(QStringLiteral(KELVARON_NTS_MODULE), FModule));
    }
    // Truncate makes each call replace what an earlier call wrote. An ASSERT failure here leaves
    // only this helper, not the calling test.
    void WriteServerFile(const QByteArray& content) {
        QFile file(FDir.filePath(QStringLiteral("server.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(content), content.size());
    }
    // The folder and everything copied into it are removed when the fixture is destroyed.
    QTemporaryDir FDir;
    QString FProgram;
    QString FModule;
};

// What the dynamic loader reports loading while the program runs.
RunResult RunQueryTracingLoads(const QStringList& arguments, const QString& program) {
    // LD_DEBUG=files makes the glibc loader log each library it loads to standard error, which is
    // why the checks read Err.
    return RunQuery(arguments, {{QStringLiteral("LD_DEBUG"), QStringLiteral("files")}}, program);
}

// OpenSSL comes with the NTS module, and the module only when an NTS server
// is asked: a plain query (like the window with a plain server) starts
// without either.
TEST_F(QueryNtsServerFile, OnlyAnNtsQueryLoadsTheModuleAndOpenSsl) {
    // With a plain query, none of the three library names may appear in the loader's log.
    const RunResult plain = RunQueryTracingLoads({QStringLiteral("127.0.0.1")}, FProgram);
    EXPECT_EQ(plain.ExitCode, 0) << plain.Err.toStdString();
    for (const char* library : {"kelvaron-nts", "libssl", "libcrypto"}) {
        EXPECT_FALSE(plain.Err.contains(library)) << library;
    }
    // The NTS query expects exit code 0, so it needs the chronyd serving NTS on localhost.
    const RunResult nts = RunQueryTracingLoads({QStringLiteral("--nts"), QStringLiteral("localhost")}, FProgram);
    EXPECT_EQ(nts.ExitCode, 0) << nts.Err.toStdString();
    for (const char* library : {"kelvaron-nts", "libssl", "libcrypto"}) {
        EXPECT_TRUE(nts.Err.contains(library)) << library;
    }
}

// Without a usable module, an NTS query fails with the reason and prints no
// time; a plain query is not affected.
TEST_F(QueryNtsServerFile, WithoutAUsableModuleAnNtsQueryFailsAndAPlainOneWorks) {
    // Replacement: nullopt removes the module, an empty string writes a text file in its place,
    // and any other value is a file copied over it.
    const struct {
        const char* What;
        std::optional<QString> Replacement;  // none: the module is removed
        const char* Error;
    } cases[] = {
        {"missing", std::nullopt, "is missing"},
        {"not a library", QStringLiteral(""), "Cannot load library"},
        {"another build's", QStringLiteral(KELVARON_FOREIGN_NTS_MODULE), "is not this program's module"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case starts by removing the module. This relies on the previous case having left a
        // file at FModule, either its broken one or the restored copy.
        ASSERT_TRUE(QFile::remove(FModule));
        if (c.Replacement && c.Replacement->isEmpty()) {
            QFile file(FModule);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("not a library\n");
        } else if (c.Replacement) {
            ASSERT_TRUE(QFile::copy(*c.Replacement, FModule));
        }
        const RunResult nts = RunQuery({QStringLiteral("--nts"), QStringLiteral("localhost")}, {}, FProgram);
        // Exit code 2, nothing on standard output, and a standard error that starts with the fixed
        // prefix and then names the case's own reason.
        EXPECT_EQ(nts.ExitCode, 2);
        EXPECT_TRUE(nts.Out.isEmpty()) << nts.Out.toStdString();
        EXPECT_TRUE(nts.Err.startsWith("kelvaron query: NTS key exchange with localhost:4460: Network Time Security "
                                       "cannot be loaded: "))
            << nts.Err.toStdString();
        EXPECT_TRUE(nts.Err.contains(c.Error)) << nts.Err.toStdString();
        // Only the missing-module message is required to carry the module's full path.
        if (!c.Replacement) {
            EXPECT_TRUE(nts.Err.contains(FModule.toUtf8())) << nts.Err.toStdString();
        }

        // After each broken module, a plain query must still give a usable reply.
        const RunResult plain = RunQuery({QStringLiteral("127.0.0.1"), QStringLiteral("--json")}, {}, FProgram);
        EXPECT_EQ(plain.ExitCode, 0) << plain.Err.toStdString();
        EXPECT_EQ(ParseJson(plain.Out)[QStringLiteral("usable")], QJsonValue(true));
        // Only the missing case leaves no file behind. The broken files stay until the next case
        // removes them.
        if (!QFile::exists(FModule)) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(KELVARON_NTS_MODULE), FModule));
        }
    }
}

TEST_F(QueryNtsServerFile, NtsLineIsAuthenticatedWithoutTheOption) {
    const struct {
        QByteArray Line;
        const char* KeServer;
    } cases[] = {
        {"nts://localhost\n", "localhost:4460"},
        {"nts://127.0.0.1:4460\n", "127.0.0.1:4460"},
    };
    for (const auto& c : cases) {
        WriteServerFile(c.Line);
        const RunResult r = RunQuery({QStringLiteral("--json")}, {}, FProgram);
        ASSERT_EQ(r.ExitCode, 0) << c.Line.toStdString() << r.Err.toStdString();
        const QJsonObject json = ParseJson(r.Out);
        EXPECT_EQ(json[QStringLiteral("authenticated")], QJsonValue(true)) << c.Line.toStdString();
        EXPECT_EQ(json[QStringLiteral("ntsKeServer")], QJsonValue(QLatin1String(c.KeServer)));
    }
}

TEST_F(QueryNtsServerFile, MalformedNtsLineIsAnErrorAndNoPlainQuery) {
    for (const QByteArray& line : {QByteArray("nts://\n"), QByteArray("nts://localhost:99999\n"),
                                  QByteArray("nts://localhost/path\n"), QByteArray("nts://user@localhost\n")}) {
        WriteServerFile(line);
        const RunResult r = RunQuery({QStringLiteral("--json")}, {{QStringLiteral("KELVARON_FALLBACK_ADDRESS"), QStringLiteral("127.0.0.1")},
                                                                   {QStringLiteral("KELVARON_DEFAULT_SERVER"), QStringLiteral("127.0.0.1")}},
                                     FProgram);
        EXPECT_EQ(r.ExitCode, 2) << line.toStdString();
        EXPECT_TRUE(r.Out.isEmpty()) << line.toStdString() << r.Out.toStdString();
        // The message must quote the line as written, without its newline.
        EXPECT_TRUE(r.Err.contains(line.trimmed())) << r.Err.toStdString();
    }
}

// --- Refusals of the key exchange, against the test's own TLS server ---

class QueryNtsRefusal : public ::testing::Test {
protected:
    // Built once for the whole suite. The trust file holds Local, OtherName and Expired but not
    // Untrusted, so Untrusted is refused as self-signed. Loading the trust file from a temporary
    // folder keeps it out of the machine's own store.
    static void SetUpTestSuite() {
        Certificates = std::make_unique<TCertificates>();
        TrustDir = std::make_unique<QTemporaryDir>();
        TrustFile = TrustDir->filePath(QStringLiteral("trusted.pem"));
        QFile file(TrustFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (const TTestCertificate* c : {&Certificates->Local, &Certificates->OtherName, &Certificates->Expired}) {
            file.write(QByteArray::fromStdString(c->CertificatePem));
        }
    }
    // Resetting TrustDir deletes the folder holding the trust file.
    static void TearDownTestSuite() {
        Certificates.reset();
        TrustDir.reset();
    }

    // Local and Untrusted carry the same names; only which one is in the trust file tells them
    // apart.
    struct TCertificates {
        TTestCertificate Local = MakeCertificate("DNS:localhost,IP:127.0.0.1");
        TTestCertificate OtherName = MakeCertificate("DNS:other.example,IP:192.0.2.1");
        TTestCertificate Expired = MakeCertificate("DNS:localhost,IP:127.0.0.1", -7200, -3600);
        TTestCertificate Untrusted = MakeCertificate("DNS:localhost,IP:127.0.0.1");
    };
    // Static so the certificates and trust file are shared by every test in the suite, not remade
    // per test.
    static inline std::unique_ptr<TCertificates> Certificates;
    static inline std::unique_ptr<QTemporaryDir> TrustDir;
    static inline QString TrustFile;
};

// Four header bytes, then the body: the type as 16 bits big-endian, then the body's byte count the
// same way. For example, Record(0x8004, {0, 30}) gives 80 04 00 02 00 1E.
Bytes Record(std::uint16_t type, const Bytes& body) {
    Bytes out{static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type),
              static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST_F(QueryNtsRefusal, EachIsAClearErrorWithNoTime) {
    // Four records laid end to end. The second carries the algorithm number 30 that the expected
    // error names.
    const Bytes unknownAlgorithmOnly = [] {
        Bytes out;
        for (const Bytes& part : {Record(0x8001, {0, 0}), Record(0x8004, {0, 30}), Record(5, Bytes(64, 1)), Record(0x8000, {})}) {
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }();
    const struct {
        const char* Name;
        const TTestCertificate* Certificate;
        Bytes Answer;
        const char* Says;
    } cases[] = {
        {"certificate for another name", &Certificates->OtherName, {}, "certificate was refused (hostname mismatch)"},
        {"untrusted certificate", &Certificates->Untrusted, {}, "certificate was refused (self-signed certificate)"},
        {"expired certificate", &Certificates->Expired, {}, "certificate was refused (certificate has expired)"},
        {"only an unknown algorithm", &Certificates->Local, unknownAlgorithmOnly, "AEAD algorithm 30"},
    };
    for (const auto& c : cases) {
        // A fresh server for each case, on the port it reports, destroyed at the end of the
        // iteration.
        TKeServer server({.Certificate = *c.Certificate, .Answer = c.Answer});
        // Text and JSON must fail alike: exit code 2 and nothing on standard output, even with
        // --json.
        for (const bool json : {false, true}) {
            QStringList arguments{QStringLiteral("--nts"), QStringLiteral("localhost"), QStringLiteral("--port"),
                                  QString::number(server.Port())};
            if (json) arguments << QStringLiteral("--json");
            // SSL_CERT_FILE and SSL_CERT_DIR point OpenSSL's default verification paths at the
            // test's trust file.
            const RunResult r = RunQuery(arguments, {{QStringLiteral("SSL_CERT_FILE"), TrustFile},
                                                     {QStringLiteral("SSL_CERT_DIR"), TrustDir->path()}});
            EXPECT_EQ(r.ExitCode, 2) << c.Name;
            EXPECT_TRUE(r.Out.isEmpty()) << c.Name << ": " << r.Out.toStdString();
            const std::string expected =
                "kelvaron query: NTS key exchange with localhost:" + std::to_string(server.Port()) + ": ";
            // rfind with start position 0 only matches at the beginning, so this is a starts-with
            // check.
            EXPECT_EQ(r.Err.toStdString().rfind(expected, 0), 0U) << c.Name << ": " << r.Err.toStdString();
            EXPECT_TRUE(r.Err.contains(c.Says)) << c.Name << ": " << r.Err.toStdString();
        }
    }
    // The same server with a trusted certificate for the name answers: the
    // refusals above come from what each case changed.
    TKeServer good({.Certificate = Certificates->Local});
    // --ntp-port 123 sends the NTP request that follows the key exchange to the local chronyd.
    const RunResult r = RunQuery({QStringLiteral("--nts"), QStringLiteral("localhost"), QStringLiteral("--port"),
                                  QString::number(good.Port()), QStringLiteral("--ntp-port"), QStringLiteral("123"),
                                  QStringLiteral("--json")},
                                 {{QStringLiteral("SSL_CERT_FILE"), TrustFile}, {QStringLiteral("SSL_CERT_DIR"), TrustDir->path()}});
    // The test server's cookies mean nothing to chronyd: the key exchange
    // succeeded, the NTP server then answers with an NTS NAK.
    EXPECT_EQ(r.ExitCode, 1) << r.Err.toStdString();
    // Even on exit code 1, the JSON is printed. It is not authenticated, its reason names the NAK,
    // and it has no offset.
    const QJsonObject json = ParseJson(r.Out);
    EXPECT_EQ(json[QStringLiteral("authenticated")], QJsonValue(false));
    EXPECT_TRUE(json[QStringLiteral("reason")].toString().contains(QStringLiteral("NTS NAK"))) << r.Out.toStdString();
    EXPECT_TRUE(json[QStringLiteral("offsetMs")].isNull()) << "a NAK is never a time";
}

}  // namespace
}  // namespace kelvaron
