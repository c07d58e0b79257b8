#!/usr/bin/env bash
# Times `velmora pin` of a 1 GiB file to the local fake service side by side
# with the import alone (bench/import_bench over the same file), alternating
# runs with the input in the page cache, and prints the medians: pin and
# import throughput, the ratio pin time / import time, and the peak resident
# memory of each process (the fake service's memory is its own, not
# counted). With -m it also pins a 4 GiB file and reports its peak.
#
#   bench/pin_bench.sh [-r RUNS] [-m] BUILD_DIR WORK_DIR
#
#   BUILD_DIR  a build tree holding src/velmora, bench/import_bench and
#              bench/fake_service_main
#   WORK_DIR   where the inputs are made (kept for later runs)
#   -r RUNS    runs of each pair (default 5)
#   -m         also pin rand4g.bin (4 GiB of random bytes) once
#
# The load of the machine (load averages, cores) is printed before and after.
set -euo pipefail
. "$(dirname "$(realpath "$0")")/lib.sh"

runs=5
memory=0
while getopts "r:m" opt; do
  case $opt in
    r) runs=$OPTARG ;;
    m) memory=1 ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[[ $# -eq 2 ]] || { sed -n '2,17p' "$0"; exit 2; }
build=$(realpath "$1")
work=$2
velmora=$build/src/velmora
import_bench=$build/bench/import_bench
fake=$build/bench/fake_service_main
need_executables "$velmora" "$import_bench" "$fake"
mkdir -p "$work"
cd "$work"
work=$(pwd)

# Runs the command given as arguments under /usr/bin/time; prints
# "<wall seconds> <peak resident KiB> <CPU seconds, user + system>" and keeps
# its standard output in $work/last.out.
measure() {
  local t0 t1
  t0=$(now_ns)
  /usr/bin/time -f "%M %U %S" -o "$work/last.time" "$@" > "$work/last.out"
  t1=$(now_ns)
  tail -n 1 "$work/last.time" | awk -v a="$t0" -v b="$t1" '{ printf "%.6f %d %.2f\n", (b - a) / 1e9, $1, $2 + $3 }'
}

random_file rand1g.bin $((1024 * 1048576))
[[ $memory -eq 0 ]] || random_file rand4g.bin $((4096 * 1048576))

# A logged-in user for the fake service.
token=vm_benchtoken
export HOME=$work/home
mkdir -p "$HOME/.velmora"
printf '{"uid":"bench","email":"bench@example.com","displayName":"Bench","accessToken":"%s"}' "$token" |
  base64 -w0 > "$HOME/.velmora/creds.json"
chmod 600 "$HOME/.velmora/creds.json"

# The fake serves until its standard input closes.
rm -f fake.in fake.out
mkfifo fake.in
"$fake" "$token" < fake.in > fake.out &
fake_pid=$!
trap 'kill "$fake_pid" 2> /dev/null || true' EXIT
exec {fake_in}> fake.in
until [[ -s fake.out ]]; do sleep 0.05; done
url=$(head -n 1 fake.out)
export VELMORA_API_URL=$url VELMORA_UPLOAD_URL=$url
echo "fake service at $url; $(load)"

pin() {  # FILE: measures one pin into $result; stops the script unless it succeeded
  result=$(measure "$velmora" pin "$1")
  grep -q "Uploaded to Velmora" "$work/last.out" || { cat "$work/last.out" >&2; echo "pin failed" >&2; exit 1; }
}

cat rand1g.bin > /dev/null  # into the page cache
: > pairs.txt
for i in $(seq "$runs"); do
  read -r it im ic <<< "$(measure "$import_bench" rand1g.bin)"
  pin rand1g.bin
  read -r pt pm pc <<< "$result"
  echo "run $i: import $it s (CPU $ic s) $im KiB, pin $pt s (CPU $pc s) $pm KiB" >&2
  echo "$it $im $pt $pm $ic $pc" >> pairs.txt
done

bytes=$(stat -c %s rand1g.bin)
awk -v b="$bytes" '{ printf "%.1f %.1f %.4f %d %d %.4f\n", b / $3 / 1e6, b / $1 / 1e6, $3 / $1, $4, $2, $6 / $5 }' pairs.txt > rates.txt
echo "1 GiB, $runs runs each, medians:"
echo "  pin     $(cut -d' ' -f1 rates.txt | median) MB/s, peak $(cut -d' ' -f4 rates.txt | median) KiB resident"
echo "  import  $(cut -d' ' -f2 rates.txt | median) MB/s, peak $(cut -d' ' -f5 rates.txt | median) KiB resident"
echo "  pin time / import time: $(cut -d' ' -f3 rates.txt | median), pin CPU / import CPU: $(cut -d' ' -f6 rates.txt | median) (medians of the pairs)"

if [[ $memory -eq 1 ]]; then
  cat rand4g.bin > /dev/null
  pin rand4g.bin
  read -r t m c <<< "$result"
  echo "4 GiB: pin $t s (CPU $c s), $(awk -v b="$(stat -c %s rand4g.bin)" -v t="$t" 'BEGIN { printf "%.1f", b / t / 1e6 }') MB/s, peak $m KiB resident ($((m / 1024)) MiB)"
fi

exec {fake_in}>&-
wait "$fake_pid"
trap - EXIT
echo "fake service: $(tail -n +2 fake.out | paste -sd ';')"
echo "$(load)"
