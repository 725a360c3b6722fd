#!/usr/bin/env bash
# The security classes through their methods beside their references: SHA-256
# over 1 MB beside `openssl speed -evp sha256` (1 MB blocks), PBKDF2-HMAC-SHA256
# with 100000 iterations beside `openssl kdf`, bcrypt at cost 12 beside
# Python's crypt; prints the times and the ratios (ours / reference).
# usage: bench/nwx/run_security_classes.sh [build-dir]   (default build/release; a RelWithDebInfo build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
python3 -W ignore - "$build/bench/bench_nwx_security_classes_time" <<'PY'
import crypt, re, subprocess, sys, time
out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout.split()
ours = {out[i]: float(out[i + 1]) for i in range(0, len(out), 2)}
def best(f):
    b = 1e9
    for _ in range(3):
        t = time.perf_counter(); f(); b = min(b, time.perf_counter() - t)
    return b
speed = subprocess.run(["openssl", "speed", "-evp", "sha256", "-bytes", "1048576", "-seconds", "2"],
                       check=True, capture_output=True, text=True).stdout
kbps = float(re.findall(r"^sha256\s+([\d.]+)k", speed, re.M)[-1])
ossl_sha = 1048576 / (kbps * 1000)
cmd = ["openssl", "kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt", "pass:password",
       "-kdfopt", "salt:salt", "-kdfopt", "iter:100000", "PBKDF2"]
ossl_kdf = best(lambda: subprocess.run(cmd, check=True, capture_output=True))
py_bcrypt = best(lambda: crypt.crypt("password", "$2b$12$WvvTPHKwdBJ3uk0Z37EMRO"))
for name, mine, ref, refname in (
        ("SHA-256 1 MB", ours["sha256_1mb"], ossl_sha, "openssl speed -evp sha256"),
        ("PBKDF2 100k", ours["pbkdf2_100k"], ossl_kdf, "openssl kdf (process included)"),
        ("bcrypt cost 12", ours["bcrypt12"], py_bcrypt, "Python crypt")):
    print(f"{name}: ours {mine:.6f} s, {refname} {ref:.6f} s, ours/reference {mine / ref:.2f}")
PY
