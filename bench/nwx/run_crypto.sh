#!/usr/bin/env bash
# bcrypt at cost 10 beside Python's crypt (the C library's bcrypt), and
# PBKDF2-HMAC-SHA256 with 100000 iterations beside `openssl kdf`; best of
# three each; prints the times and the ratios (ours / reference).
# usage: bench/nwx/run_crypto.sh [build-dir]   (default build/release; a RelWithDebInfo build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
python3 -W ignore - "$build/bench/bench_nwx_crypto_time" <<'PY'
import crypt, subprocess, sys, time
out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout.split()
ours_bcrypt, ours_pbkdf2 = float(out[1]), float(out[3])
def best(f):
    b = 1e9
    for _ in range(3):
        t = time.perf_counter(); f(); b = min(b, time.perf_counter() - t)
    return b
py_bcrypt = best(lambda: crypt.crypt("password", "$2b$10$WvvTPHKwdBJ3uk0Z37EMRO"))
cmd = ["openssl", "kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt", "pass:password",
       "-kdfopt", "salt:salt", "-kdfopt", "iter:100000", "PBKDF2"]
ossl = best(lambda: subprocess.run(cmd, check=True, capture_output=True))
for name, ours, ref, refname in (("bcrypt cost 10", ours_bcrypt, py_bcrypt, "Python crypt"),
                                 ("PBKDF2 100k", ours_pbkdf2, ossl, "openssl kdf (process included)")):
    print(f"{name}: ours {ours:.4f} s, {refname} {ref:.4f} s, ours/reference {ours / ref:.2f}")
PY
