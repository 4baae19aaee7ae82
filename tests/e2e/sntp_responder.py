#!/usr/bin/python3
# sntp_responder.py ADDRESS PORT [--drop-every N] [--loss-percent P] [--ahead S] [--log FILE]
#
# A small SNTP server for the end-to-end tests and the soak: answers each
# request with this machine's clock at stratum 2, echoing the request's
# transmit field as its originate field. With --drop-every N it gives no reply
# to every N-th request; with --loss-percent P it loses P % of the requests
# and, independently, P % of its replies, as a lossy network would. It runs
# until it is stopped (SIGTERM); SIGSTOP makes it a silent server, and so
# does SIGUSR1 (until the next SIGUSR1), which still logs each request. With
# --ahead S its clock runs S seconds ahead of this machine's; with --log FILE
# it appends one line per request it receives.
import argparse
import random
import signal
import socket
import struct
import time

NTP_EPOCH_OFFSET = 2208988800  # 1900-01-01 to 1970-01-01 (RFC 868)


AHEAD = 0.0
SILENT = [False]


def ntp_now():
    now = time.time() + AHEAD
    seconds = int(now)
    return ((seconds + NTP_EPOCH_OFFSET) << 32) | int((now - seconds) * 2**32)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("address")
    parser.add_argument("port", type=int)
    parser.add_argument("--drop-every", type=int, default=0)
    parser.add_argument("--loss-percent", type=float, default=0.0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--ahead", type=float, default=0.0)
    parser.add_argument("--log", default="")
    args = parser.parse_args()
    global AHEAD
    AHEAD = args.ahead
    signal.signal(signal.SIGUSR1, lambda *_: SILENT.__setitem__(0, not SILENT[0]))
    log = open(args.log, "a", buffering=1) if args.log else None
    lose = random.Random(args.seed)
    family = socket.AF_INET6 if ":" in args.address else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_DGRAM)
    sock.bind((args.address, args.port))
    count = 0
    while True:
        request, client = sock.recvfrom(2048)
        if len(request) < 48:
            continue
        count += 1
        if log:
            log.write(f"{time.monotonic():.3f}\n")
        if SILENT[0]:
            continue
        if args.drop_every and count % args.drop_every == 0:
            continue
        if args.loss_percent and lose.random() * 100 < args.loss_percent:
            continue  # the request lost on its way
        reply_lost = args.loss_percent and lose.random() * 100 < args.loss_percent
        received = ntp_now()
        originate = request[40:48]
        header = struct.pack("!BBbb", (0 << 6) | (3 << 3) | 4, 2, 6, -20) + b"\0" * 8 + b"LOCL"
        reply = header + struct.pack("!Q", received) + originate + struct.pack("!QQ", received, ntp_now())
        if not reply_lost:
            sock.sendto(reply, client)


if __name__ == "__main__":
    main()
