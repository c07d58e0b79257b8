#!/usr/bin/env bash
# Times `velmora pin` to velmora-service side by side with the same pin to a
# sink (bench/sink_service_main: the same HTTP server, keeping nothing),
# alternating runs, for a 1 GiB random file and for a directory of 20,000
# small files, and prints the medians, the ratio service time / sink time,
# and the service's peak resident memory (VmHWM of /proc/PID/status just
# before it is stopped). Each service run starts on a fresh data directory,
# so every block is stored anew.
#
#   bench/service_bench.sh [-r RUNS] BUILD_DIR WORK_DIR
#
#   BUILD_DIR  a build tree holding src/velmora, src/velmora-service and
#              bench/sink_service_main
#   WORK_DIR   where the inputs are made (kept for later runs)
#   -r RUNS    runs of each pair (default 3)
#
# The load of the machine (load averages, cores) is printed before and after.
set -euo pipefail
. "$(dirname "$(realpath "$0")")/lib.sh"

read_runs_option 3 "$@"
set -- "${args[@]}"
[[ $# -eq 2 ]] || { sed -n '2,16p' "$0"; exit 2; }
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

export HOME=$work/home
mkdir -p "$HOME"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done' EXIT

stop() {
  kill -TERM "$server_pid"
  wait "$server_pid" || true
}

# Pins $1 to $server_url; prints the wall seconds.
pin() {
  local t0 t1
  t0=$(now_ns)
  VELMORA_API_URL=$server_url VELMORA_UPLOAD_URL=$server_url VELMORA_NO_PROGRESS=1 "$velmora" pin "$1" > pin.out
  t1=$(now_ns)
  grep -q 'Uploaded to Velmora' pin.out || { echo "pin failed:" >&2; cat pin.out >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", (b - a) / 1e9 }'
}

# One pin to a fresh service; prints "<seconds> <service peak KiB>".
service_run() {
  rm -rf data
  local token
  token=$("$service" --data data user add bench@example.com)
  start "$service" --data data serve --listen 127.0.0.1:0 --admin-listen off
  printf '%s\n' "$token" | VELMORA_API_URL=$server_url "$velmora" login > /dev/null
  local seconds peak
  seconds=$(pin "$1")
  peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$server_pid/status")
  stop
  echo "$seconds $peak"
}

sink_run() {
  start "$sink"
  local seconds
  seconds=$(pin "$1")
  stop
  echo "$seconds"
}

echo "before: $(load)"
for input in rand1g.bin small; do
  : > sink.times
  : > service.times
  : > service.peaks
  for r in $(seq "$runs"); do
    # The service run first: it also logs the user in for the sink's runs.
    read -r s p <<< "$(service_run "$input")"
    echo "$s" >> service.times
    echo "$p" >> service.peaks
    sink_run "$input" >> sink.times
    echo "  $input run $r: service ${s}s (peak $((p / 1024)) MiB), sink $(tail -n 1 sink.times)s" >&2
  done
  sink_median=$(median < sink.times)
  service_median=$(median < service.times)
  peak=$(sort -n service.peaks | tail -n 1)
  awk -v n="$input" -v a="$service_median" -v b="$sink_median" -v p="$peak" 'BEGIN {
    printf "%s: service %.2f s, sink %.2f s, ratio service/sink %.2f; service peak resident %.0f MiB\n",
           n, a, b, a / b, p / 1024 }'
done
echo "after: $(load)"
