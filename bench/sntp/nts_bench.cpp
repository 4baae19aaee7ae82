// What Network Time Security costs beside plain SNTP: building a request and
// checking its reply without sockets, one exchange with a real server on
// loopback after the key exchange, and the key exchange itself. The network
// benchmarks need chronyd serving NTS (key exchange on localhost:4460, NTP on
// 127.0.0.1:123) and skip without it. Run by hand inside the harness:
//   tests/sntp/run_with_nts_chronyd.sh <build>/bench/sntp/nts_bench
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>
#include <optional>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "sntp/IdSNTP.h"
#include "sntp/nts_extensions.h"
#include "sntp/nts_ke.h"
#include "sntp/server_clock.h"

namespace kelvaron {
namespace {

using Bytes = std::vector<std::uint8_t>;

TNtsKeys BenchKeys() {
    TNtsKeys keys;
    for (std::size_t i = 0; i < NtsKeySize; ++i) {
        keys.ClientToServer[i] = static_cast<std::uint8_t>(i);
        keys.ServerToClient[i] = static_cast<std::uint8_t>(0x80 + i);
    }
    return keys;
}

// chronyd's cookies are about this long.
std::vector<Bytes> BenchCookies() { return std::vector<Bytes>(NtsMaxCookies, Bytes(104, 0x5c)); }

// A server's reply to `request` with eight new cookies, as chronyd answers
// a request that asks for a full jar.
Bytes ReplyTo(const TNtsKeys& keys, const TNtsRequest& request) {
    Bytes out(NtpPacketSize, 0);
    out[0] = (4 << 3) | 4;
    out[1] = 3;
    std::copy(request.Datagram.begin() + 40, request.Datagram.begin() + 48, out.begin() + 24);
    out[32] = out[40] = 0xed;
    AppendNtpExtensionField(out, NtpFieldUniqueIdentifier, request.UniqueId);
    Bytes plaintext;
    for (std::size_t i = 0; i < NtsMaxCookies; ++i) AppendNtpExtensionField(plaintext, NtpFieldNtsCookie, Bytes(104, 0x6d));
    const Bytes nonce(NtsNonceSize, 0x4e);
    const std::span<const std::uint8_t> associated[] = {out, nonce};
    AppendNtpExtensionField(out, NtpFieldNtsAuthenticator,
                            BuildNtsAuthenticatorBody(nonce, NtsAeadSeal(keys.ServerToClient, associated, plaintext)));
    return out;
}

// Plain: the 48-byte request and the judgement of its reply.
void BM_PlainBuildAndCheck(benchmark::State& state) {
    std::uint64_t cookie = 0x0123456789abcdefULL;
    TNtpPacket reply = BuildNtpRequest(cookie);
    reply[0] = 0x24;
    reply[1] = 3;
    reply[32] = reply[40] = 0xed;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BuildNtpRequest(cookie));
        for (int i = 0; i < 8; ++i) reply[24 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(cookie >> (56 - 8 * i));
        const TDatagramOutcome outcome = ExamineDatagram(reply.data(), reply.size(), cookie, true);
        benchmark::DoNotOptimize(ReplyRejection(outcome.Reply, true));
        ++cookie;
    }
}
BENCHMARK(BM_PlainBuildAndCheck);

// NTS: a request (random bytes, one cookie, placeholders, AES-SIV).
void BM_NtsBuildRequest(benchmark::State& state) {
    TNtsSession session(BenchKeys(), BenchCookies(), "localhost", 123);
    for (auto _ : state) {
        if (session.NeedsKeyExchange()) session = TNtsSession(BenchKeys(), BenchCookies(), "localhost", 123);
        benchmark::DoNotOptimize(session.BuildRequest());
    }
}
BENCHMARK(BM_NtsBuildRequest);

// NTS: the check of a reply carrying eight cookies (fields, Unique
// Identifier, AES-SIV, the cookies kept).
void BM_NtsCheckReply(benchmark::State& state) {
    TNtsSession session(BenchKeys(), BenchCookies(), "localhost", 123);
    TNtsRequest request = session.BuildRequest();
    const Bytes reply = ReplyTo(BenchKeys(), request);
    for (auto _ : state) {
        request.Answered = false;
        const TNtsReplyOutcome outcome = session.CheckReply(request, reply, true);
        if (outcome.Verdict != TNtsReplyVerdict::Authentic) {
            state.SkipWithError(outcome.Problem.c_str());
            break;
        }
    }
}
BENCHMARK(BM_NtsCheckReply);

// --- Against chronyd on loopback ---

std::optional<TNtsSession> KeyExchange(std::string& error) {
    std::optional<TNtsSession> result;
    TNtsKeyExchange exchange;
    QEventLoop loop;
    QObject::connect(&exchange, &TNtsKeyExchange::succeeded, &loop, [&](const TNtsSession& session) {
        result = session;
        loop.quit();
    });
    QObject::connect(&exchange, &TNtsKeyExchange::failed, &loop, [&](const QString& message) {
        error = message.toStdString();
        loop.quit();
    });
    exchange.start(QStringLiteral("localhost"), NtsDefaultKePort, 2000);
    loop.exec();
    return result;
}

// One connected UDP socket to 127.0.0.1:123 for a whole benchmark.
class TUdp {
public:
    TUdp() : Fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(123);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(Fd_, reinterpret_cast<sockaddr*>(&server), sizeof server);
    }
    ~TUdp() { ::close(Fd_); }
    // The answer within a second, or nothing.
    Bytes Exchange(const std::uint8_t* data, std::size_t size) {
        if (::send(Fd_, data, size, 0) != static_cast<ssize_t>(size)) return {};
        pollfd wait{Fd_, POLLIN, 0};
        if (::poll(&wait, 1, 1000) != 1) return {};
        Bytes buffer(2048);
        const ssize_t n = ::recv(Fd_, buffer.data(), buffer.size(), 0);
        buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buffer;
    }

private:
    int Fd_;
};

std::optional<TNtsSession>& SharedSession(benchmark::State& state) {
    static std::string error;
    static std::optional<TNtsSession> session = KeyExchange(error);
    if (!session) state.SkipWithError(("no NTS key exchange with localhost:4460 (" + error + "); run under tests/sntp/run_with_nts_chronyd.sh").c_str());
    return session;
}

// A bare plain exchange (version 4, 48 bytes) with the same server, on the
// same kind of socket as the NTS one below.
void BM_PlainExchange(benchmark::State& state) {
    if (!SharedSession(state)) return;
    TUdp udp;
    std::uint64_t cookie = 0x0123456789abcdefULL;
    for (auto _ : state) {
        TNtpPacket request = BuildNtpRequest(++cookie);
        request[0] = (4 << 3) | 3;
        const Bytes reply = udp.Exchange(request.data(), request.size());
        const TDatagramOutcome outcome = ExamineDatagram(reply.data(), reply.size(), cookie, true);
        if (outcome.Verdict != TDatagramVerdict::Reply) {
            state.SkipWithError("no plain reply");
            break;
        }
    }
}
BENCHMARK(BM_PlainExchange)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(10)->ReportAggregatesOnly(true);

// Today's plain query through the SNTP client (what `kelvaron query` and
// the window use), with the same server.
void BM_PlainQuery(benchmark::State& state) {
    if (!SharedSession(state)) return;
    TIdSNTP client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(123);
    client.setReceiveTimeout(1000);
    client.setActive(true);
    for (auto _ : state) {
        if (client.ServerDateTime() == 0.0) {
            state.SkipWithError("no plain reply");
            break;
        }
    }
}
BENCHMARK(BM_PlainQuery)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(10)->ReportAggregatesOnly(true);

// A bare authenticated exchange after the key exchange: build, send, receive,
// check (the reply refills the cookie jar, so no further key exchange).
void BM_NtsExchange(benchmark::State& state) {
    std::optional<TNtsSession>& session = SharedSession(state);
    if (!session) return;
    TUdp udp;
    for (auto _ : state) {
        TNtsRequest request = session->BuildRequest();
        const Bytes reply = udp.Exchange(request.Datagram.data(), request.Datagram.size());
        const TNtsReplyOutcome outcome = session->CheckReply(request, reply, true);
        if (outcome.Verdict != TNtsReplyVerdict::Authentic) {
            state.SkipWithError(("no authentic reply: " + outcome.Problem).c_str());
            break;
        }
    }
}
BENCHMARK(BM_NtsExchange)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(10)->ReportAggregatesOnly(true);

// The key exchange itself: TCP, TLS 1.3, the records, the exporter.
void BM_NtsKeyExchange(benchmark::State& state) {
    if (!SharedSession(state)) return;
    for (auto _ : state) {
        std::string error;
        if (!KeyExchange(error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}
BENCHMARK(BM_NtsKeyExchange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50)->Repetitions(5)->ReportAggregatesOnly(true);

// One exchange through the server clock, as `kelvaron query` and the window
// make it (the system's sockets, resolver and event loop): plain SNTP, and
// NTS after the key exchange, which the clock made before the timing began
// and which the replies' cookies make unnecessary afterwards. Both name the
// server "localhost", whose addresses the clock keeps between exchanges.
bool ClockExchange(TServerClock& clock, benchmark::State& state) {
    QEventLoop loop;
    clock.WhenExchangeEnds([&loop](const TExchangeReport&, TServerClockVerdict) { loop.quit(); });
    clock.StartExchange(true);
    if (clock.Pending()) loop.exec();
    const TExchangeReport& report = clock.LastReport();
    if (report.Result != TExchangeResult::Usable) {
        state.SkipWithError(("no usable reply: " + report.Error + report.NtsProblem).toStdString().c_str());
        return false;
    }
    return true;
}

TServerClockSettings ClockSettings(bool nts) {
    TServerClockSettings settings;
    settings.Host = QStringLiteral("localhost");
    settings.Nts = nts;
    settings.ReceiveTimeoutMs = 1000;
    settings.WholeExchangeMs = 2000;
    return settings;
}

void BM_ClockPlainQuery(benchmark::State& state) {
    if (!SharedSession(state)) return;
    TServerClock clock(ClockSettings(false), TSntpEnvironment::System());
    if (!ClockExchange(clock, state)) return;  // the look-up, before the timing
    for (auto _ : state) {
        if (!ClockExchange(clock, state)) break;
    }
}
BENCHMARK(BM_ClockPlainQuery)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(10)->ReportAggregatesOnly(true);

void BM_ClockNtsQuery(benchmark::State& state) {
    if (!SharedSession(state)) return;
    TServerClock clock(ClockSettings(true), TSntpEnvironment::System());
    if (!ClockExchange(clock, state)) return;  // the key exchange, before the timing
    for (auto _ : state) {
        if (!ClockExchange(clock, state)) break;
    }
    if (clock.KeyExchanges() != 1) state.SkipWithError("a key exchange after the first");
}
BENCHMARK(BM_ClockNtsQuery)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(10)->ReportAggregatesOnly(true);

// The first exchange of a new NTS server clock: the key exchange and one
// authenticated exchange.
void BM_ClockNtsFirstQuery(benchmark::State& state) {
    if (!SharedSession(state)) return;
    for (auto _ : state) {
        TServerClock clock(ClockSettings(true), TSntpEnvironment::System());
        if (!ClockExchange(clock, state)) break;
    }
}
BENCHMARK(BM_ClockNtsFirstQuery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50)->Repetitions(5)->ReportAggregatesOnly(true);

// What start() costs its caller (the GUI thread): the trust store is read
// on a pool thread, so only setting up the socket remains. Few iterations:
// each leaves a pool thread reading the store.
void BM_KeyExchangeStartReturns(benchmark::State& state) {
    for (auto _ : state) {
        TNtsKeyExchange exchange;
        exchange.start(QStringLiteral("127.0.0.1"), 9, 5000);
    }
    QThreadPool::globalInstance()->waitForDone();  // after the timed loop
}
BENCHMARK(BM_KeyExchangeStartReturns)->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace
}  // namespace kelvaron

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    using kelvaron::bench::TRatio;
    return kelvaron::bench::RunAndCompare(
        argc, argv,
        // The server clock's NTS query against its plain one, both measured;
        // and the earlier estimate from the bare exchanges beside it.
        {TRatio{"NTS query after the key exchange / plain query (server clock)",
                {{"BM_ClockNtsQuery/repeats:10/real_time", 1.0}},
                {{"BM_ClockPlainQuery/repeats:10/real_time", 1.0}}, 1.5},
         TRatio{"first NTS query (key exchange included) / plain query (server clock)",
                {{"BM_ClockNtsFirstQuery/iterations:50/repeats:5/real_time", 1.0}},
                {{"BM_ClockPlainQuery/repeats:10/real_time", 1.0}}},
         TRatio{"NTS query after the key exchange (estimated) / plain query",
                {{"BM_PlainQuery/repeats:10/real_time", 1.0},
                 {"BM_NtsExchange/repeats:10/real_time", 1.0},
                 {"BM_PlainExchange/repeats:10/real_time", -1.0}},
                {{"BM_PlainQuery/repeats:10/real_time", 1.0}}, 1.5},
         TRatio{"bare NTS exchange / bare plain exchange", {{"BM_NtsExchange/repeats:10/real_time", 1.0}}, {{"BM_PlainExchange/repeats:10/real_time", 1.0}}},
         TRatio{"NTS request built and reply checked / plain", {{"BM_NtsBuildRequest", 1.0}, {"BM_NtsCheckReply", 1.0}},
                {{"BM_PlainBuildAndCheck", 1.0}}},
         TRatio{"key exchange / NTS exchange", {{"BM_NtsKeyExchange/iterations:50/repeats:5/real_time", 1.0}}, {{"BM_NtsExchange/repeats:10/real_time", 1.0}}}});
}
