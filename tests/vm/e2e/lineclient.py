#!/usr/bin/env python3
# Line client for the channel program: connects to 127.0.0.1:PORT, sends two
# lines, reads until the server ends the conversation, and writes what it read
# to OUT (renamed into place at the end, so a reader never sees half of it).
# A refused connection is tried again until the port answers; the bound only
# ends a wait that would never end otherwise, and is generous because the
# machine may be many times slower than usual.
import os
import socket
import sys
import time

BOUND = 120
port, out = int(sys.argv[1]), sys.argv[2]
deadline = time.time() + BOUND
while True:
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
        break
    except OSError:
        if time.time() > deadline:
            raise
        time.sleep(0.05)
s.sendall(b"hello\nworld\n")
data = b""
while True:
    chunk = s.recv(4096)
    if not chunk:
        break
    data += chunk
s.close()
with open(out + ".part", "wb") as f:
    f.write(data)
os.rename(out + ".part", out)
