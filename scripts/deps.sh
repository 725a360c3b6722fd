#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config ccache python3 libgtest-dev libgmock-dev libbenchmark-dev
      libsqlite3-dev sqlite3 libpcre2-dev pcre2-utils lua5.4 libintelrdfpmath-dev tzdata clang libclang-rt-14-dev
      libxml2-dev libxml2-utils libxslt1-dev libxmlsec1-dev openjdk-17-jdk-headless zlib1g-dev bison
      tmux ncurses-bin libncurses-dev xxd libssl-dev openssl python3-cryptography python3-yaml)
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
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing the missing Debian packages with apt-get (through sudo unless run as root): ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
