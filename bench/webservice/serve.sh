# Helpers sourced by the web-service load benchmarks (run.sh, run_soap.sh,
# run_wsdl.sh, run_rest_post.sh, comweb_ab.sh): a private work folder removed
# at exit with every server started, servers that print "port N" once they
# listen, a one-worker nginx serving a folder, and ab's request rate.
# Not run on its own: `. "$here/serve.sh"` after `set -euo pipefail`.
# shellcheck disable=SC2034  # port and nport are read by the sourcing script

work=$(mktemp -d)
pids=()
bench_cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -f "$work/nginx.pid" ]; then kill "$(cat "$work/nginx.pid")" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap bench_cleanup EXIT

# bench_need_build QBXDIR: stops unless the build holds qbxasm, qbxrun and the com binding.
bench_need_build() {
  local f
  for f in "$1/bin/qbxasm" "$1/bin/qbxrun" "$1/lib/com.so"; do
    [ -e "$f" ] || { echo "missing $f (build the qbxasm, qbxrun and qbx_binding_modules targets)" >&2; exit 2; }
  done
}

# Waits (20 s at most) until FILE holds the server's "port N" line.
wait_port_line() { for _ in $(seq 400); do grep -q port "$1" 2>/dev/null && return; sleep 0.05; done; }

# bench_serve NAME COMMAND...: runs COMMAND in the background, its output in
# $work/NAME, waits for its "port N" line and sets port to N.
bench_serve() {
  local out=$work/$1
  shift
  "$@" > "$out" &
  pids+=($!)
  wait_port_line "$out"
  port=$(awk '/^port/ {print $2; exit}' "$out")
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Installs the Debian packages named when their command is missing (this
# benchmark only): bench_install COMMAND PACKAGE [COMMAND PACKAGE]...
bench_install() {
  local need=()
  while [ $# -gt 0 ]; do
    { command -v "$1" >/dev/null || [ -x "/usr/sbin/$1" ]; } || need+=("$2")
    shift 2
  done
  [ ${#need[@]} -eq 0 ] && return
  # The nginx package would start the system's own nginx on port 80: keep
  # services down for the installation.
  local policy=/usr/sbin/policy-rc.d made=0 ok=1
  if [ ! -e $policy ]; then printf '#!/bin/sh\nexit 101\n' > $policy && chmod +x $policy && made=1; fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null || ok=0
  [ $made = 1 ] && rm -f $policy
  [ $ok = 1 ] || { echo "cannot install ${need[*]}: the benchmark needs them" >&2; exit 3; }
}

# bench_nginx ROOT TYPE PATH: one nginx worker serving the folder ROOT (files
# of MIME type TYPE) on a free port, in nport once it answers for PATH.
bench_nginx() {
  local nginx_bin
  nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
  [ -x "$nginx_bin" ] || { echo "nginx is missing" >&2; exit 3; }
  chmod 755 "$work"  # nginx's worker runs as an unprivileged user
  mkdir -p "$work/tmp"
  nport=$(free_port)
  cat > "$work/nginx.conf" <<CONF
daemon on; worker_processes 1; pid $work/nginx.pid; error_log $work/error.log;
events { worker_connections 256; }
http { access_log off; default_type $2;
  client_body_temp_path $work/tmp; proxy_temp_path $work/tmp; fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp; scgi_temp_path $work/tmp;
  server { listen 127.0.0.1:$nport; root $1; } }
CONF
  "$nginx_bin" -c "$work/nginx.conf" -p "$work"
  for _ in $(seq 100); do curl -sf "http://127.0.0.1:$nport$3" >/dev/null && break; sleep 0.05; done
}

# ab_rate AB-ARGUMENTS...: requests per second of ab -q with them; failed
# requests are reported on stderr.
ab_rate() {
  ab -q "$@" 2>&1 | awk '/Requests per second/ {print $4} /Failed requests/ && $3 != 0 {print "failed " $3 > "/dev/stderr"}'
}
