# nts_chronyd.py: a chronyd serving Network Time Security on loopback for the
# end-to-end tests (imported, not run). It runs with -x (it never touches the
# clock), in the caller's network namespace, with a self-signed certificate
# for localhost and 127.0.0.1 made here; the caller trusts it through
# SSL_CERT_FILE and stops chronyd by its PID.
import os
import socket
import struct
import subprocess
import time


def make_certificate(folder, name, alt_names="DNS:localhost,IP:127.0.0.1"):
    """A self-signed P-256 certificate valid from now for two days: (cert, key)."""
    cert = os.path.join(folder, name + ".crt")
    key = os.path.join(folder, name + ".key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=" + alt_names,
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    return cert, key


def write_config(folder, cert, key, ntp_server=None):
    """chrony.conf for an NTS server on 127.0.0.1 (key exchange on 4460, NTP on
    123); with `ntp_server`, the key exchange's answer sends clients' NTP
    requests there instead."""
    os.makedirs(os.path.join(folder, "nts"), exist_ok=True)
    path = os.path.join(folder, "chrony.conf")
    with open(path, "w") as f:
        f.write(f"""port 123
bindaddress 127.0.0.1
allow 127.0.0.1
local stratum 3
ntsserverkey {key}
ntsservercert {cert}
ntsport 4460
ntsprocesses 0
ntsdumpdir {folder}/nts
driftfile {folder}/drift
pidfile {folder}/chronyd.pid
cmdport 0
bindcmdaddress {folder}/chronyd.sock
""")
        if ntp_server:
            f.write(f"ntsntpserver {ntp_server}\n")
    return path


def plain_stratum(address="127.0.0.1", port=123, timeout=0.5):
    """The stratum of a plain NTP reply from address:port, or None."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(timeout)
        request = bytes([0x23]) + bytes(39) + struct.pack("!Q", int.from_bytes(os.urandom(8), "big"))
        try:
            s.sendto(request, (address, port))
            reply, _ = s.recvfrom(2048)
        except OSError:
            return None
    if len(reply) < 48 or reply[24:32] != request[40:48]:
        return None
    return reply[1]


def listening(address, port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.settimeout(0.5)
        try:
            s.connect((address, port))
            return True
        except OSError:
            return False


def start(chronyd, folder, ntp_server=None, log=None):
    """Starts chronyd serving NTS; returns (process, certificate path) once it
    answers NTP as a stratum-3 server and listens for key exchanges, or
    (process, None) when it does not within 10 s. The checks count in
    chronyd's statistics (a plain NTP request, a key-exchange connection):
    compare the statistics from after the start."""
    cert, key = make_certificate(folder, "server")
    config = write_config(folder, cert, key, ntp_server)
    process = subprocess.Popen([chronyd, "-d", "-x", "-U", "-u", "root", "-f", config],
                               stdout=subprocess.DEVNULL, stderr=log or subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and process.poll() is None:
        if plain_stratum() == 3 and listening("127.0.0.1", 4460):
            return process, cert
        time.sleep(0.2)
    return process, None


def server_stats(chronyd, folder):
    """chronyc serverstats as a dict (name -> int), {} when it cannot be read."""
    chronyc = os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(chronyd))), "bin", "chronyc")
    if not os.access(chronyc, os.X_OK):
        chronyc = "chronyc"
    result = subprocess.run([chronyc, "-h", os.path.join(folder, "chronyd.sock"), "serverstats"],
                            capture_output=True, text=True)
    stats = {}
    for line in result.stdout.splitlines():
        name, _, value = line.partition(":")
        try:
            stats[name.strip()] = int(value.strip().split()[0])
        except (ValueError, IndexError):
            pass
    return stats
