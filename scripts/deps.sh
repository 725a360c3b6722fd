#!/usr/bin/env bash
# Installs the Debian packages the build needs, when missing.
# Usage: scripts/deps.sh [run|all]
#   run: what building and running programs needs (scripts/run-sample.sh: the
#        target qbx_programs, configured without tests and benchmarks)
#   all: the default; also everything the tests, the fuzz targets and the
#        benchmarks need (scripts/test.sh, which .ci/run calls)
# When another package manager holds the dpkg lock, apt-get waits for it up to
# QBX_APT_LOCK_TIMEOUT seconds (default 300), then this script fails saying so.
set -euo pipefail
scope=${1:-all}
case "$scope" in
  run | all) ;;
  *)
    echo "usage: scripts/deps.sh [run|all]" >&2
    exit 2
    ;;
esac
# The compiler and build tools, the JNI headers (openjdk-17-jdk-headless, also
# the Java runtime of the Java bridge), and the libraries the runtime links.
pkgs=(cmake ninja-build g++ pkg-config bison tzdata openjdk-17-jdk-headless libpcre2-dev libsqlite3-dev
      libxml2-dev libxslt1-dev libxmlsec1-dev libssl-dev zlib1g-dev)
if [ "$scope" = all ]; then
  pkgs+=(ccache python3 libgtest-dev libgmock-dev libbenchmark-dev sqlite3 pcre2-utils lua5.4 libintelrdfpmath-dev
         clang libclang-rt-14-dev libxml2-utils tmux ncurses-bin libncurses-dev xxd openssl python3-cryptography
         python3-yaml)
  # xsltproc: the XSLT tests compare the transformer with it.
  pkgs+=(xsltproc)
  # iproute2: a front-end test sends datagrams from a network namespace of its own.
  pkgs+=(iproute2)
  # xmlsec1: signs the documents that the XML-security tests verify.
  pkgs+=(xmlsec1)
  # curl: checks the HTTP authentication test peer (NTLM, Digest, Basic).
  pkgs+=(curl)
  # apache2-utils: htpasswd makes the $2y$ bcrypt hashes the security classes must verify.
  pkgs+=(apache2-utils)
  # nodejs, npm: the OpenAPI document tests install @apidevtools/swagger-parser with npm
  # into the build tree and run it with node (a node from elsewhere, with its npm, will do).
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then pkgs+=(nodejs npm); fi
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0
echo "Installing the missing Debian packages with apt-get (through sudo unless run as root): ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
lock_timeout=${QBX_APT_LOCK_TIMEOUT:-300}
errors=$(mktemp)
waited=0
trap 'rm -f "$errors"' EXIT
# apt-get with a bounded wait for the dpkg lock; its standard error is shown
# as it comes and kept to tell a held lock from other failures.
apt() {
  : >"$errors"
  { $sudo apt-get -o DPkg::Lock::Timeout="$lock_timeout" "$@" 2>&1 1>&3 | tee "$errors" >&2; } 3>&1
}
locked() { grep -Eq "Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock" "$errors"; }
lock_failure() {
  echo "scripts/deps.sh: another package manager held the package lock for more than ${lock_timeout} s" \
    "(QBX_APT_LOCK_TIMEOUT); nothing was installed. Run the script again once it is done." >&2
  exit 1
}
# apt-get update does not wait for the package lists' lock itself: it is
# tried again every 2 s up to the same time-out.
deadline=$((SECONDS + lock_timeout))
until apt update -qq; do
  locked || exit 1
  ((SECONDS < deadline)) || lock_failure
  ((waited++)) || echo "scripts/deps.sh: waiting for another package manager (up to ${lock_timeout} s)" >&2
  sleep 2
done
if ! apt install -y -qq --no-install-recommends "${missing[@]}"; then
  locked && lock_failure
  exit 1
fi
