#!/usr/bin/env bash
# The gateway of velmora-service side by side with nginx (Debian's
# nginx-light) serving the same files from a plain directory, in one run:
#   - a 1 GiB random file fetched whole with curl: throughput of each, the
#     median of the runs, alternating, and the ratio gateway / nginx (of
#     the medians, and the median of each pair's own ratio);
#   - a 4 KiB file fetched by wrk over 32 and over 1,000 connections for
#     DURATION seconds each: requests per second of each, median, ratio
#     gateway / nginx;
#   - a 4 KiB text file the same way over 32 connections, without and with
#     "Accept-Encoding: gzip" (nginx compressing with gzip on, at its
#     default level 1): the rates, the ratio gzip / plain of each, and
#     gateway / nginx of each.
# The files are deployed with the real velmora binary to a site of a fresh
# velmora-service data directory and fetched at http://bench.localhost:PORT/.
# nginx runs on a free port with its own configuration in WORK_DIR. Both
# servers write an access log to a file (nginx buffered, as the service
# batches its lines). The servers run on the first half of the cores and
# the clients (wrk, curl) on the other half, so that the load generator
# takes no server's time: on a small machine a client sharing the cores
# measures the scheduler more than the servers.
#
#   bench/gateway_vs_nginx.sh [-r RUNS] [-d DURATION] BUILD_DIR WORK_DIR
#
#   BUILD_DIR    a build tree holding src/velmora and src/velmora-service
#   WORK_DIR     where the files are made (kept for later runs)
#   -r RUNS      runs of each pair (default 3)
#   -d DURATION  seconds of each wrk run (default 10)
#
# Installs nginx-light and wrk (scripts/install-deps bench) when missing.
# The load of the machine (load averages, cores) is printed before and after.
set -euo pipefail
# wrk's 1,000 connections and the servers' ends of them.
ulimit -n 8192 2> /dev/null || true
here=$(dirname "$(realpath "$0")")
. "$here/lib.sh"

read_runs_and_duration_options 3 10 "$@"
set -- "${args[@]}"
[[ $# -eq 2 ]] || { sed -n '2,31p' "$0"; exit 2; }
sh "$here/../scripts/install-deps" bench
build=$(realpath "$1")
velmora=$build/src/velmora
service=$build/src/velmora-service
need_executables "$velmora" "$service"
mkdir -p "$2"
cd "$2"
work=$(pwd)

mkdir -p www
random_file www/big.bin $((1024 * 1048576))
random_file www/small.bin 4096
# Text as sites serve it: lines that differ, in 4 KiB.
awk 'BEGIN { for (i = 1; length(s) < 4096; i++) s = s sprintf(".rule-%d { margin: %dpx auto; color: #2b6cb0; }\n", i, i)
  printf "%s", substr(s, 1, 4096) }' > www/small.css
echo "bench" > www/index.html

# The cores of the servers and of the clients.
cores=$(nproc)
if ((cores >= 2)); then
  server_cores=$((cores / 2))
  on_servers=(taskset -c "0-$((server_cores - 1))")
  on_clients=(taskset -c "$server_cores-$((cores - 1))")
else
  server_cores=1
  on_servers=()
  on_clients=()
fi
client_threads=$((cores - server_cores > 0 ? cores - server_cores : 1))

pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done' EXIT

# velmora-service over a fresh data directory, the files deployed as site "bench".
rm -rf data home project service-access.log
mkdir -p home project
export HOME=$work/home
token=$("$service" --data data user add bench@example.com)
site_id=$("$service" --data data site add bench@example.com bench)
start "${on_servers[@]}" "$service" --data data serve --listen 127.0.0.1:0 --admin-listen off \
  --access-log "$work/service-access.log"
service_pid=$server_pid
service_url=$server_url
service_port=${service_url##*:}
export VELMORA_API_URL=$service_url VELMORA_UPLOAD_URL=$service_url
ln -sfn "$work/www" project/public
printf '{\n  "id": "%s",\n  "site": "bench",\n  "public": "public",\n  "spa": false,\n  "version": 0\n}\n' \
  "$site_id" > project/velmora.config.json
echo "$token" | "$velmora" login > /dev/null
echo "deploying www/ to velmora-service" >&2
(cd project && "$velmora" deploy > /dev/null)

# nginx on a free port, serving www/ as it is.
nginx_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p nginx
cat > nginx/nginx.conf <<EOF
worker_processes $server_cores;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
daemon off;
events { worker_connections 4096; }
http {
  access_log $work/nginx/access.log combined buffer=64k flush=1s;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  include /etc/nginx/mime.types;
  gzip on;
  gzip_types text/css;
  gzip_min_length 256;
  gzip_vary on;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }
}
EOF
rm -f nginx/access.log
"${on_servers[@]}" /usr/sbin/nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
pids+=($!)
for _ in $(seq 100); do
  curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/index.html" && break
  sleep 0.05
done

site_host="bench.localhost:$service_port"
gateway_url="http://127.0.0.1:$service_port"
nginx_url="http://127.0.0.1:$nginx_port"
for check in big.bin small.bin small.css; do
  cmp -s <(curl -sf -H "Host: $site_host" "$gateway_url/$check") "www/$check" ||
    { echo "the gateway's $check differs from the file" >&2; exit 1; }
done
# Each compressed once: one gunzip gives the file back.
gz="Accept-Encoding: gzip"
cmp -s <(curl -sf -H "$gz" -H "Host: $site_host" "$gateway_url/small.css" | gunzip) www/small.css ||
  { echo "the gateway's small.css in gzip differs from the file" >&2; exit 1; }
cmp -s <(curl -sf -H "$gz" "$nginx_url/small.css" | gunzip) www/small.css ||
  { echo "nginx's small.css in gzip differs from the file" >&2; exit 1; }

# Bytes per second of one whole fetch.
fetch() { "${on_clients[@]}" curl -sf -o /dev/null -w '%{speed_download}\n' "$@"; }
# Requests per second of one wrk run over $1 connections.
hammer() {
  local connections=$1
  shift
  "${on_clients[@]}" wrk -t "$client_threads" -c "$connections" -d "${duration}s" "$@" | awk '/^Requests\/sec:/ { print $2 }'
}

load
rm -f g_big n_big g_small_* n_small_* g_text n_text g_gzip n_gzip
for ((i = 1; i <= runs; i++)); do
  fetch -H "Host: $site_host" "$gateway_url/big.bin" >> g_big
  fetch "$nginx_url/big.bin" >> n_big
  for connections in 32 1000; do
    hammer "$connections" -H "Host: $site_host" "$gateway_url/small.bin" >> "g_small_$connections"
    hammer "$connections" "$nginx_url/small.bin" >> "n_small_$connections"
  done
  hammer 32 -H "Host: $site_host" "$gateway_url/small.css" >> g_text
  hammer 32 "$nginx_url/small.css" >> n_text
  hammer 32 -H "Host: $site_host" -H "$gz" "$gateway_url/small.css" >> g_gzip
  hammer 32 -H "$gz" "$nginx_url/small.css" >> n_gzip
done
# The median of the ratios of the runs' pairs (gateway file $1, nginx file
# $2): each pair ran back to back, so a drift of the machine's speed
# between runs cancels out of it.
paired() { paste "$1" "$2" | awk '{ print $1 / $2 }' | median; }
awk -v g="$(median < g_big)" -v n="$(median < n_big)" -v p="$(paired g_big n_big)" -v r="$runs" 'BEGIN {
  printf "1 GiB with curl (median of %d): gateway %.0f MiB/s, nginx %.0f MiB/s, ratio %.2f, ratio of pairs %.2f\n",
         r, g / 1048576, n / 1048576, g / n, p }'
for connections in 32 1000; do
  awk -v g="$(median < "g_small_$connections")" -v n="$(median < "n_small_$connections")" -v r="$runs" \
    -v p="$(paired "g_small_$connections" "n_small_$connections")" -v c="$connections" 'BEGIN {
    printf "4 KiB with wrk, %d connections (median of %d): gateway %.0f req/s, nginx %.0f req/s, ratio %.2f, ratio of pairs %.2f\n",
           c, r, g, n, g / n, p }'
done
awk -v gt="$(median < g_text)" -v nt="$(median < n_text)" -v gg="$(median < g_gzip)" -v ng="$(median < n_gzip)" \
  -v pt="$(paired g_text n_text)" -v pg="$(paired g_gzip n_gzip)" -v r="$runs" 'BEGIN {
  printf "4 KiB text with wrk, 32 connections (median of %d):\n", r
  printf "  plain: gateway %.0f req/s, nginx %.0f req/s, ratio %.2f, ratio of pairs %.2f\n", gt, nt, gt / nt, pt
  printf "  gzip:  gateway %.0f req/s, nginx %.0f req/s, ratio %.2f, ratio of pairs %.2f\n", gg, ng, gg / ng, pg
  printf "  gzip / plain: gateway %.2f, nginx %.2f\n", gg / gt, ng / nt }'
echo "servers on $server_cores of $cores cores, clients on the others"
echo "velmora-service peak resident memory: $(awk '/^VmHWM:/ { print $2, $3 }' "/proc/$service_pid/status")"
load
