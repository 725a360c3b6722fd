#!/usr/bin/env python3
# Line client for the channel program: connects to 127.0.0.1:PORT, sends two
# lines, reads until the server ends the conversation, and writes what it read
# to OUT (renamed into place at the end, so a reader never sees half of it).
# The program listens before it starts this client, so one connection attempt
# is enough; the time-out only bounds a read whose answer never comes, and is
# generous because the machine may be many times slower than usual.
import os
import socket
import sys

BOUND = 120
port, out = int(sys.argv[1]), sys.argv[2]
s = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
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
