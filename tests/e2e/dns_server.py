#!/usr/bin/python3
# dns_server.py ADDRESS [--delay-ms MS] [--silent] [--answer IPV4]
#
# A DNS server for one test, on ADDRESS port 53: it reads queries and either
# never answers (--silent), or answers every A query after MS milliseconds
# with one record (TTL 0) pointing at IPV4, and every other query with no
# records. It runs until it is stopped (SIGTERM).
import argparse
import socket
import struct
import threading
import time


def reply(query, answer):
    ident, _flags, qdcount = struct.unpack("!HHH", query[:6])
    # The question: labels up to the zero length, then type and class.
    end = 12
    while query[end] != 0:
        end += query[end] + 1
    question = query[12:end + 5]
    qtype = struct.unpack("!H", query[end + 1:end + 3])[0]
    records = b""
    ancount = 0
    if qtype == 1 and qdcount == 1:
        records = b"\xc0\x0c" + struct.pack("!HHIH", 1, 1, 0, 4) + socket.inet_aton(answer)
        ancount = 1
    # Response, recursion desired and available, no error.
    header = struct.pack("!HHHHHH", ident, 0x8180, 1, ancount, 0, 0)
    return header + question + records


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("address")
    parser.add_argument("--delay-ms", type=int, default=0)
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--answer", default="127.0.0.1")
    args = parser.parse_args()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((args.address, 53))

    def answer_later(query, client):
        time.sleep(args.delay_ms / 1000.0)
        sock.sendto(reply(query, args.answer), client)

    while True:
        query, client = sock.recvfrom(512)
        if args.silent or len(query) < 17:
            continue
        threading.Thread(target=answer_later, args=(query, client), daemon=True).start()


if __name__ == "__main__":
    main()
