#!/usr/bin/env bash
# velmora-service's front door under the loads it must withstand, in one
# run: a visitor fetches a 4 KiB page of one site, one request at a time,
# each on a new connection (about 50 a second), and the p50 and p99 of its
# latency are printed
#   - alone, for reference;
#   - beside 10,000 idle connections (held open for the whole run);
#   - beside 64 connections that send request heads a byte every 100 ms;
#   - beside ten deploys of 60 MB each, of ten other sites, at once (each
#     must succeed: the count that did is printed).
# The service runs with --idle-timeout 3600, so that the idle connections
# stay for the whole measurement (the attacker's best case); every other
# limit is at its default. The sites are deployed with the real velmora.
#
#   bench/front_door_bench.sh [-s SECONDS] [-n NICE] BUILD_DIR WORK_DIR
#
#   BUILD_DIR   a build tree holding src/velmora, src/velmora-service and
#               bench/front_door_probe
#   WORK_DIR    where the sites are made (kept for later runs)
#   -s SECONDS  how long each of the first three measurements runs (default 15)
#   -n NICE     the niceness of the ten deploying velmora processes (default
#               0); they hash and pack 600 MB on the same cores as the
#               service, which remote deployers would not

#
# The load of the machine (load averages, cores) is printed before and after.
set -euo pipefail
ulimit -n 20000 2> /dev/null || ulimit -n "$(ulimit -Hn)"
here=$(dirname "$(realpath "$0")")
. "$here/lib.sh"

seconds=15
deploy_nice=0
while getopts "s:n:" opt; do
  case $opt in
    s) seconds=$OPTARG ;;
    n) deploy_nice=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[[ $# -eq 2 ]] || { sed -n '2,26p' "$0"; exit 2; }
build=$(realpath "$1")
velmora=$build/src/velmora
service=$build/src/velmora-service
probe=$build/bench/front_door_probe
need_executables "$velmora" "$service" "$probe"
mkdir -p "$2"
cd "$2"
work=$(pwd)

# The page, and ten sites of 60 MB of their own random bytes each.
mkdir -p page/public
head -c 4095 /dev/zero | tr '\0' 'p' > page/public/index.html
echo >> page/public/index.html
for i in $(seq 0 9); do
  mkdir -p "d$i/public"
  random_file "d$i/public/blob.bin" $((60 * 1000 * 1000))
  echo "<h1>d$i</h1>" > "d$i/public/index.html"
done

pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done' EXIT

rm -rf data home
mkdir -p home
export HOME=$work/home
token=$("$service" --data data user add bench@example.com)
project() {  # project DIR SITE_ID SITE
  printf '{\n  "id": "%s",\n  "site": "%s",\n  "public": "public",\n  "spa": false,\n  "version": 0\n}\n' \
    "$2" "$3" > "$1/velmora.config.json"
}
project page "$("$service" --data data site add bench@example.com page)" page
for i in $(seq 0 9); do
  project "d$i" "$("$service" --data data site add bench@example.com "d$i")" "d$i"
done
start "$service" --data data serve --listen 127.0.0.1:0 --idle-timeout 3600
port=${server_url##*:}
export VELMORA_API_URL=$server_url VELMORA_UPLOAD_URL=$server_url VELMORA_NO_PROGRESS=1
echo "$token" | "$velmora" login > /dev/null
(cd page && "$velmora" deploy > /dev/null)
host="page.localhost:$port"

echo "before: $(load)"
echo "alone:               $("$probe" "$port" "$host" / "$seconds")"
echo "10,000 idle:         $("$probe" "$port" "$host" / "$seconds" 10000)"
echo "64 slowly sending:   $("$probe" "$port" "$host" / "$seconds" 0 64)"

# Ten deploys at once, the visitor measured until the last has ended.
rm -f deploys.done
deploys=()
t0=$(now_ns)
for i in $(seq 0 9); do
  (cd "d$i" && nice -n "$deploy_nice" "$velmora" deploy > deploy.out 2> deploy.err) &
  deploys+=($!)
done
("$probe" "$port" "$host" / 600 0 0 "$work/deploys.done" > probe.out) &
probe_pid=$!
for p in "${deploys[@]}"; do wait "$p" || true; done
t1=$(now_ns)
touch deploys.done
wait "$probe_pid"
live=$(cat d*/deploy.out | grep -c 'Site now live' || true)
echo "ten 60 MB deploys:   $(cat probe.out); deploys live $live of 10 in $(awk -v a="$t0" -v b="$t1" \
  'BEGIN { printf "%.1f", (b - a) / 1e9 }') s"
echo "velmora-service peak resident memory: $(awk '/^VmHWM:/ { print $2, $3 }' "/proc/$server_pid/status")"
echo "after: $(load)"
