// The cost of one SNTP exchange against a real server on loopback (chronyd,
// started by tests/sntp/run_with_chronyd.sh), and of judging one datagram.
// The server is 127.0.0.1:123 unless KELVARON_BENCH_SERVER / _PORT say
// otherwise; without an answering server the exchange benchmarks skip.
#include <benchmark/benchmark.h>

#include <QString>
#include <cstdlib>
#include <exception>
#include <string>

#include "sntp/IdSNTP.h"
#include "sntp/ntp_packet.h"

namespace kelvaron {
namespace {

QString BenchServer() {
    const char* host = std::getenv("KELVARON_BENCH_SERVER");
    return QString::fromLatin1(host != nullptr ? host : "127.0.0.1");
}

quint16 BenchPort() {
    const char* port = std::getenv("KELVARON_BENCH_PORT");
    return static_cast<quint16>(port != nullptr ? std::atoi(port) : 123);
}

void Configure(TIdSNTP& client) {
    client.setHost(BenchServer());
    client.setPort(BenchPort());
    client.setReceiveTimeout(1000);
    client.setActive(true);
}

// One probe for the whole run; false (with the benchmark skipped) when
// nobody answers usably.
bool ServerAnswers(benchmark::State& state) {
    static const std::string problem = [] {
        try {
            TIdSNTP client;
            Configure(client);
            if (client.ServerDateTime() != 0.0) return std::string();
            return "no usable SNTP reply from " + BenchServer().toStdString() +
                   "; run under tests/sntp/run_with_chronyd.sh";
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    }();
    if (problem.empty()) return true;
    state.SkipWithError(problem.c_str());
    return false;
}

// The exchange alone, on an open client.
void BM_ServerDateTime(benchmark::State& state) {
    if (!ServerAnswers(state)) return;
    TIdSNTP client;
    Configure(client);
    for (auto _ : state) {
        if (client.ServerDateTime() == 0.0) {
            state.SkipWithError("the server stopped answering");
            break;
        }
    }
}
BENCHMARK(BM_ServerDateTime)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(10)->ReportAggregatesOnly(true);

// What the window does every second: a fresh client, open, one exchange,
// close, release.
void BM_FreshClientQuery(benchmark::State& state) {
    if (!ServerAnswers(state)) return;
    for (auto _ : state) {
        TIdSNTP client;
        Configure(client);
        if (client.ServerDateTime() == 0.0) {
            state.SkipWithError("the server stopped answering");
            break;
        }
        client.setActive(false);
    }
}
BENCHMARK(BM_FreshClientQuery)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(10)->ReportAggregatesOnly(true);

// Judging one genuine 48-byte reply, without sockets.
void BM_ExamineDatagram(benchmark::State& state) {
    constexpr std::uint64_t cookie = 0x0123456789ABCDEFULL;
    TNtpPacket reply = BuildNtpRequest(0x1122334455667788ULL);
    reply[0] = 0x24;
    reply[1] = 8;
    for (int i = 0; i < 8; ++i) reply[24 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(cookie >> (56 - 8 * i));
    reply[32] = 0xE9;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reply);
        const TDatagramOutcome outcome = ExamineDatagram(reply.data(), reply.size(), cookie, true);
        benchmark::DoNotOptimize(ReplyRejection(outcome.Reply, true));
    }
}
BENCHMARK(BM_ExamineDatagram);

}  // namespace
}  // namespace kelvaron
