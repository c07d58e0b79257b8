#!/usr/bin/env bash
# Times `velmora pin` to velmora-service on each of its stores side by side
# with the same pin to a sink (bench/sink_service_main: the same HTTP
# server, keeping nothing) and to a checking sink (the same, checking each
# part as the service does: the least any store can add), alternating
# runs, for a 1 GiB random file and for a directory of 20,000 small files,
# and prints the medians, the ratios service time / sink time for SQLite
# and for PostgreSQL and checking sink time / sink time, and the service's
# peak resident memory (VmHWM of /proc/PID/status just before it is
# stopped). Each service run starts on a fresh store, so every block is
# stored anew. Then the gateway's rate for a 4 KiB file (wrk, 32
# connections) on each store, and the ratio PostgreSQL / SQLite.
#
#   bench/service_bench.sh [-r RUNS] [-d DURATION] BUILD_DIR WORK_DIR
#
#   BUILD_DIR    a build tree holding src/velmora, src/velmora-service and
#                bench/sink_service_main
#   WORK_DIR     where the inputs are made (kept for later runs)
#   -r RUNS      runs of each (default 3)
#   -d DURATION  seconds of each wrk run (default 10)
#
# PostgreSQL is a throwaway cluster on this machine
# (scripts/throwaway-postgresql), as durable as SQLite's store: fsync on,
# a commit not waiting for its log to reach the disk (SQLite's WAL with
# synchronous=NORMAL). The load of the machine (load averages, cores) is
# printed before and after.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
. "$here/lib.sh"

read_runs_and_duration_options 3 10 "$@"
set -- "${args[@]}"
[[ $# -eq 2 ]] || { sed -n '2,24p' "$0"; exit 2; }
sh "$here/../scripts/install-deps" bench
build=$(realpath "$1")
work=$2
velmora=$build/src/velmora
service=$build/src/velmora-service
sink=$build/bench/sink_service_main
need_executables "$velmora" "$service" "$sink"
mkdir -p "$work"
cd "$work"
work=$(pwd)

random_file rand1g.bin $((1024 * 1048576))
if [[ ! -d small ]]; then
  echo "making small/ (20,000 files of 1 to 4 KiB in 100 directories)" >&2
  python3 - <<'PY'
import os, random
random.seed(20000)
for d in range(100):
    os.makedirs(f"small.tmp/d{d:03}", exist_ok=True)
    for f in range(200):
        with open(f"small.tmp/d{d:03}/f{f:03}.txt", "wb") as out:
            out.write(os.urandom(random.randint(1024, 4096)))
PY
  mv small.tmp small
fi
mkdir -p www
random_file www/small.bin 4096

export HOME=$work/home
mkdir -p "$HOME"
pids=()
postgresql=$work/postgresql
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done
  bash "$here/../scripts/throwaway-postgresql" down "$postgresql"
}
trap cleanup EXIT
bash "$here/../scripts/throwaway-postgresql" down "$postgresql"
database=$(bash "$here/../scripts/throwaway-postgresql" up "$postgresql" "synchronous_commit = off")
export PGPASSFILE=$postgresql/pgpass

stop() {
  kill -TERM "$server_pid"
  wait "$server_pid" || true
}

# A fresh store of kind $1 (sqlite or postgresql); sets the array `store`
# to the flags that name it.
fresh_store() {
  if [[ $1 == sqlite ]]; then
    rm -rf data
    store=(--data data)
  else
    psql -X -q -v ON_ERROR_STOP=1 "$database" -c "DROP SCHEMA public CASCADE" -c "CREATE SCHEMA public" 2> /dev/null
    "$service" --database "$database" migrate > /dev/null
    store=(--database "$database")
  fi
}

# Pins $1 to $server_url; prints the wall seconds. The writes of the runs
# before (a PostgreSQL pin leaves gigabytes for the kernel to write back)
# are on the disk first, so that no run waits for another's.
pin() {
  local t0 t1
  sync
  t0=$(now_ns)
  VELMORA_API_URL=$server_url VELMORA_UPLOAD_URL=$server_url VELMORA_NO_PROGRESS=1 "$velmora" pin "$1" > pin.out
  t1=$(now_ns)
  grep -q 'Uploaded to Velmora' pin.out || { echo "pin failed:" >&2; cat pin.out >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", (b - a) / 1e9 }'
}

# One pin of $1 to a service over a fresh store of kind $2; prints
# "<seconds> <service peak KiB>".
service_run() {
  fresh_store "$2"
  local token
  token=$("$service" "${store[@]}" user add bench@example.com)
  start "$service" "${store[@]}" serve --listen 127.0.0.1:0 --admin-listen off
  printf '%s\n' "$token" | VELMORA_API_URL=$server_url "$velmora" login > /dev/null
  local seconds peak
  seconds=$(pin "$1")
  peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$server_pid/status")
  stop
  echo "$seconds $peak"
}

# One pin of $1 to the sink, started with the flags that follow.
sink_run() {
  local input=$1
  shift
  start "$sink" "$@"
  local seconds
  seconds=$(pin "$input")
  stop
  echo "$seconds"
}

# Requests per second of one wrk run for www/small.bin, deployed to a
# service over a fresh store of kind $1.
gateway_run() {
  fresh_store "$1"
  local token site_id rate
  token=$("$service" "${store[@]}" user add bench@example.com)
  site_id=$("$service" "${store[@]}" site add bench@example.com bench)
  start "$service" "${store[@]}" serve --listen 127.0.0.1:0 --admin-listen off
  rm -rf project
  mkdir -p project
  ln -sfn "$work/www" project/public
  printf '{"id":"%s","site":"bench","public":"public","spa":false,"version":0}\n' "$site_id" > project/velmora.config.json
  printf '%s\n' "$token" | VELMORA_API_URL=$server_url "$velmora" login > /dev/null
  (cd project && VELMORA_API_URL=$server_url VELMORA_UPLOAD_URL=$server_url "$velmora" deploy > /dev/null)
  local host="bench.localhost:${server_url##*:}"
  cmp -s <(curl -sf -H "Host: $host" "$server_url/small.bin") www/small.bin ||
    { echo "the gateway's small.bin differs from the file" >&2; exit 1; }
  rate=$(wrk -t 2 -c 32 -d "${duration}s" -H "Host: $host" "$server_url/small.bin" | awk '/^Requests\/sec:/ { print $2 }')
  stop
  echo "$rate"
}

echo "before: $(load)"
for input in rand1g.bin small; do
  rm -f sink.times checking.times sqlite.times postgresql.times sqlite.peaks postgresql.peaks
  for r in $(seq "$runs"); do
    # A service run first: it also logs the user in for the sink's runs.
    for kind in sqlite postgresql; do
      read -r s p <<< "$(service_run "$input" "$kind")"
      echo "$s" >> "$kind.times"
      echo "$p" >> "$kind.peaks"
    done
    sink_run "$input" >> sink.times
    sink_run "$input" --check >> checking.times
    echo "  $input run $r: SQLite $(tail -n 1 sqlite.times)s, PostgreSQL $(tail -n 1 postgresql.times)s," \
      "sink $(tail -n 1 sink.times)s, checking sink $(tail -n 1 checking.times)s" >&2
  done
  awk -v n="$input" -v a="$(median < sqlite.times)" -v b="$(median < postgresql.times)" -v s="$(median < sink.times)" \
    -v c="$(median < checking.times)" \
    -v pa="$(sort -n sqlite.peaks | tail -n 1)" -v pb="$(sort -n postgresql.peaks | tail -n 1)" 'BEGIN {
    printf "%s: service on SQLite %.2f s, on PostgreSQL %.2f s, sink %.2f s, checking sink %.2f s; ratio to the sink: SQLite %.2f, PostgreSQL %.2f, checking sink %.2f; service peak resident: SQLite %.0f MiB, PostgreSQL %.0f MiB\n",
           n, a, b, s, c, a / s, b / s, c / s, pa / 1024, pb / 1024 }'
done

rm -f sqlite.rates postgresql.rates
for r in $(seq "$runs"); do
  for kind in sqlite postgresql; do gateway_run "$kind" >> "$kind.rates"; done
  echo "  4 KiB run $r: SQLite $(tail -n 1 sqlite.rates) req/s, PostgreSQL $(tail -n 1 postgresql.rates) req/s" >&2
done
awk -v a="$(median < sqlite.rates)" -v b="$(median < postgresql.rates)" -v d="$duration" 'BEGIN {
  printf "4 KiB with wrk, 32 connections, %d s (median): SQLite %.0f req/s, PostgreSQL %.0f req/s, ratio PostgreSQL / SQLite %.2f\n",
         d, a, b, b / a }'
echo "after: $(load)"
