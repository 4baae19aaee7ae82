#!/usr/bin/python3
# nts_relay_e2e.py KELVARON CHRONYD
#
# `kelvaron query --nts localhost` against a chronyd serving Network Time
# Security, with a UDP relay on the way of the NTP packets: chronyd's key
# exchange (127.0.0.1:4460) names the relay, 127.0.0.2:123, as the NTP
# server (ntsntpserver), and the relay passes each request on to chronyd on
# 127.0.0.1:123 and its reply back, altered as one run asks:
#
#   pass           unchanged (the path works, and its reply is kept)
#   transmit       one bit of the transmit timestamp flipped
#   authenticator  one bit of the NTS Authenticator's tag flipped
#   replay         the reply kept from the first run instead of chronyd's,
#                  its originate field made to echo the new request
#   unique-id      one bit of the Unique Identifier flipped
#
# Each altered run must end with a clear error, no time printed and a
# nonzero exit code, while its requests did reach chronyd and the altered
# replies did reach the client. Runs inside a fresh network namespace
# (nts_relay.sh); every process it starts it stops by its PID.
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import nts_chronyd  # noqa: E402

KELVARON, CHRONYD = sys.argv[1:3]
RELAY = ("127.0.0.2", 123)
CHRONY_NTP = ("127.0.0.1", 123)
TIMEOUT_MS = "1500"

UNIQUE_IDENTIFIER = 0x0104
NTS_AUTHENTICATOR = 0x0404

failures = []


def check(name, condition, detail=""):
    print(("ok   " if condition else "FAIL ") + name + ("" if condition else f": {detail}"), flush=True)
    if not condition:
        failures.append(name)


def fields(packet):
    """(type, offset of the body, body length) of each extension field after
    the 48-byte header."""
    found = []
    at = 48
    while at + 4 <= len(packet):
        kind = int.from_bytes(packet[at:at + 2], "big")
        length = int.from_bytes(packet[at + 2:at + 4], "big")
        if length < 16 or at + length > len(packet):
            break
        found.append((kind, at + 4, length - 4))
        at += length
    return found


def flip(packet, index, bit=0x01):
    out = bytearray(packet)
    out[index] ^= bit
    return bytes(out)


def body_of(packet, kind):
    for k, offset, length in fields(packet):
        if k == kind:
            return offset, length
    return None


class Relay:
    """Between the client and chronyd, on RELAY; `mode` says what becomes of
    each reply. Counts the requests passed on and the replies sent back."""

    def __init__(self):
        self.mode = "pass"
        self.kept = None  # the last unaltered reply of a "pass" run
        self.requests = 0
        self.replies = 0
        self.altered = 0
        self.client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.client.bind(RELAY)
        self.client.settimeout(0.1)
        self.upstream = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.upstream.bind(("127.0.0.1", 0))
        self.upstream.settimeout(1.0)
        self.running = True
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def start_run(self, mode):
        self.mode = mode
        self.requests = self.replies = self.altered = 0

    def alter(self, request, reply):
        if self.mode == "pass":
            self.kept = reply
            return reply
        if self.mode == "transmit":
            return flip(reply, 43)  # the seconds' lowest bit: one second off
        if self.mode == "authenticator":
            found = body_of(reply, NTS_AUTHENTICATOR)
            if found is None:
                return None
            offset, _ = found
            nonce_length = int.from_bytes(reply[offset:offset + 2], "big")
            tag = offset + 4 + (nonce_length + 3) // 4 * 4
            return flip(reply, tag)
        if self.mode == "unique-id":
            found = body_of(reply, UNIQUE_IDENTIFIER)
            return None if found is None else flip(reply, found[0])
        if self.mode == "replay":
            if self.kept is None:
                return None
            # Aimed at the new request: the originate field echoes its transmit.
            return self.kept[:24] + request[40:48] + self.kept[32:]
        return None

    def serve(self):
        while self.running:
            try:
                request, client = self.client.recvfrom(4096)
            except socket.timeout:
                continue
            except OSError:
                return
            self.requests += 1
            self.upstream.sendto(request, CHRONY_NTP)
            try:
                reply, _ = self.upstream.recvfrom(4096)
            except socket.timeout:
                continue
            out = self.alter(request, reply)
            if out is None:
                continue
            if out != reply:
                self.altered += 1
            self.client.sendto(out, client)
            self.replies += 1

    def close(self):
        self.running = False
        self.thread.join(2)
        self.client.close()
        self.upstream.close()


def query(env, json_output):
    args = [KELVARON, "query", "--nts", "localhost", "--timeout", TIMEOUT_MS] + (["--json"] if json_output else [])
    result = subprocess.run(args, env=env, capture_output=True, text=True, timeout=30)
    return result.returncode, result.stdout, result.stderr.strip()


# What the error must name for each alteration: a changed header fails the
# authenticator; a replayed reply answers an older request, whose Unique
# Identifier is not the new one's.
EXPECTED_PROBLEM = {
    "transmit": "Authenticator",
    "authenticator": "Authenticator",
    "replay": "Unique Identifier",
    "unique-id": "Unique Identifier",
}


def run_altered(relay, mode, env, work):
    for json_output in (False, True):
        label = f"{mode}{' --json' if json_output else ''}"
        before = nts_chronyd.server_stats(CHRONYD, work)
        relay.start_run(mode)
        code, out, err = query(env, json_output)
        after = nts_chronyd.server_stats(CHRONYD, work)
        authenticated = after.get("Authenticated NTP packets", 0) - before.get("Authenticated NTP packets", 0)
        print(f"     {label}: exit {code}, {relay.requests} requests, {relay.altered} altered replies; "
              f"stderr {err!r}")
        # Not vacuous: the requests reached chronyd, were authenticated there,
        # and altered replies came back.
        check(f"{label}: chronyd authenticated the requests", authenticated >= 1, f"{authenticated}")
        check(f"{label}: altered replies reached the client", relay.altered >= 1, f"{relay.altered}")
        check(f"{label}: nonzero exit code", code != 0, f"exit code {code}")
        check(f"{label}: a clear error naming the {EXPECTED_PROBLEM[mode]}",
              err.startswith("kelvaron query: ") and EXPECTED_PROBLEM[mode] in err, repr(err))
        if not json_output:
            check(f"{label}: no time printed", out.strip() == "", repr(out))
            continue
        try:
            report = json.loads(out)
        except ValueError:
            check(f"{label}: one JSON object", False, repr(out))
            continue
        shown = {k: report.get(k) for k in ("usable", "authenticated", "offsetMs", "delayMs", "receive",
                                              "transmit", "destination")}
        check(f"{label}: the JSON shows no time and no authentication",
              shown["usable"] is False and shown["authenticated"] is False
              and all(shown[k] is None for k in ("offsetMs", "delayMs", "receive", "transmit", "destination")),
              json.dumps(shown))


def main():
    # In the namespace the whole of 127/8 is on lo: 127.0.0.2 needs no setting up.
    work = tempfile.mkdtemp(prefix="kelvaron-nts-relay-")
    chronyd = None
    relay = None
    try:
        log = open(os.path.join(work, "chronyd.log"), "w+")
        chronyd, cert = nts_chronyd.start(CHRONYD, work, ntp_server=RELAY[0], log=log)
        check("chronyd serves NTS on 127.0.0.1, naming 127.0.0.2 for NTP", cert is not None, "no answer within 10 s")
        if cert is None:
            return 1
        relay = Relay()
        env = dict(os.environ, SSL_CERT_FILE=cert, KELVARON_DEFAULT_SERVER="127.0.0.1",
                   KELVARON_FALLBACK_ADDRESS="127.0.0.1")

        relay.start_run("pass")
        code, out, err = query(env, True)
        print(f"     pass: exit {code}, {relay.requests} requests; {out.strip()}")
        report = {}
        try:
            report = json.loads(out)
        except ValueError:
            pass
        check("pass: an authenticated time through the relay",
              code == 0 and report.get("authenticated") is True and report.get("usable") is True,
              f"exit code {code}, {out!r}, {err!r}")
        check("pass: the NTP requests went through the relay", relay.requests >= 1 and relay.kept is not None,
              f"{relay.requests} requests")
        check("pass: the JSON names the relay as the NTP server", "127.0.0.2" in out, out)

        for mode in ("transmit", "authenticator", "replay", "unique-id"):
            run_altered(relay, mode, env, work)
        if failures:
            log.seek(0)
            print("--- chronyd's log\n" + log.read())
    finally:
        if relay is not None:
            relay.close()
        if chronyd is not None and chronyd.poll() is None:
            chronyd.terminate()
            try:
                chronyd.wait(5)
            except subprocess.TimeoutExpired:
                chronyd.kill()
                chronyd.wait()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
