#!/usr/bin/env python3
# Line client for the channel program: connects to 127.0.0.1:PORT, sends two
# lines, reads until the server ends the conversation, and writes what it read
# to OUT (renamed into place at the end, so a reader never sees half of it).
import os
import socket
import sys
import time

port, out = int(sys.argv[1]), sys.argv[2]
for _ in range(100):
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        break
    except OSError:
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
