# Time-stamp servers for the signing tests: a local RFC 3161 server (each
# query answered by openssl ts -reply with FOLDER/tsa.cnf), a server that
# accepts and never answers, and a port where nothing listens. Usage:
# TimestampServers.py FOLDER PORTS LIFETIME; writes the three ports, one a
# line, to PORTS and ends by itself after LIFETIME seconds.
import http.server, os, socket, subprocess, sys, tempfile, threading, time

folder, ports_file, lifetime = sys.argv[1], sys.argv[2], float(sys.argv[3])

class Stamp(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        with tempfile.TemporaryDirectory() as scratch:
            q, r = os.path.join(scratch, "q.tsq"), os.path.join(scratch, "r.tsr")
            open(q, "wb").write(query)
            subprocess.run(["openssl", "ts", "-reply", "-config", os.path.join(folder, "tsa.cnf"), "-queryfile", q,
                            "-out", r], check=True, stderr=subprocess.DEVNULL, cwd=folder)
            reply = open(r, "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
    def log_message(self, *args):
        pass

stamp = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Stamp)
silent = socket.socket()
silent.bind(("127.0.0.1", 0))
silent.listen(16)
held = []
def hold():
    while True:
        held.append(silent.accept())
threading.Thread(target=hold, daemon=True).start()
threading.Thread(target=stamp.serve_forever, daemon=True).start()
closed = socket.socket()
closed.bind(("127.0.0.1", 0))
closed_port = closed.getsockname()[1]
closed.close()
with open(ports_file + ".tmp", "w") as f:
    f.write("%d\n%d\n%d\n" % (stamp.server_address[1], silent.getsockname()[1], closed_port))
os.rename(ports_file + ".tmp", ports_file)
time.sleep(lifetime)
