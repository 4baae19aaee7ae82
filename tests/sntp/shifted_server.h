// A scripted responder whose clock leads the system clock by a known amount,
// keeping the receive and transmit timestamps of its last reply so that a
// test can compare the client's results with what was really sent.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "ntp_responder.h"

namespace kelvaron::test {

class TShiftedServer {
public:
    explicit TShiftedServer(std::int64_t leadMs)
        : FResponder([this, leadMs](const TBytes& request) {
              TReplyFields fields;
              fields.ShiftMs = leadMs;
              TBytes reply = MakeReply(request, fields);
              std::lock_guard<std::mutex> lock(FMutex);
              FReceive = GetTimestamp(reply, 32);
              FTransmit = GetTimestamp(reply, 40);
              return std::vector<TResponderDatagram>{{std::move(reply), false}};
          }) {}

    std::uint16_t Port() const { return FResponder.Port(); }
    TNtpTimestamp Receive() const {
        std::lock_guard<std::mutex> lock(FMutex);
        return FReceive;
    }
    TNtpTimestamp Transmit() const {
        std::lock_guard<std::mutex> lock(FMutex);
        return FTransmit;
    }

private:
    mutable std::mutex FMutex;
    TNtpTimestamp FReceive{};
    TNtpTimestamp FTransmit{};
    TNtpResponder FResponder;  // last: its thread may call the script at once
};

}  // namespace kelvaron::test
