#!/usr/bin/env bash
# The collector's measure: a 50 MiB site (fifty 1 MiB files) deployed to a
# fresh velmora-service that keeps one deploy of history (--keep 1), then
# deployed four times more with one file (1 MiB) changed each time, then
# `velmora-service gc`. Prints the data directory's size after the first
# deploy (and a gc, which empties the write-ahead log) and after the fifth
# deploy and gc, with their ratio: disk use should follow what is live, so
# the ratio should be within 10% of 1. Also prints how long each gc took.
#
#   bench/gc_bench.sh BUILD_DIR WORK_DIR
#
#   BUILD_DIR  a build tree holding src/velmora and src/velmora-service
#   WORK_DIR   where the site and the data directory are made (emptied first)
#
# The load of the machine (load averages, cores) is printed before and after.
set -euo pipefail
. "$(dirname "$(realpath "$0")")/lib.sh"

[[ $# -eq 2 ]] || { sed -n '2,15p' "$0"; exit 2; }
build=$(realpath "$1")
velmora=$build/src/velmora
service=$build/src/velmora-service
need_executables "$velmora" "$service"
rm -rf "$2"
mkdir -p "$2"
cd "$2"
work=$(pwd)

export HOME=$work/home VELMORA_NO_PROGRESS=1
mkdir -p "$HOME" site/public
for i in $(seq -w 1 50); do head -c 1048576 /dev/urandom > "site/public/file$i.bin"; done
echo '<h1>bench</h1>' > site/public/index.html

token=$("$service" --data data user add bench@example.org)
id=$("$service" --data data site add bench@example.org bench)
printf '{"id":"%s","site":"bench","public":"public","spa":false,"version":0}\n' "$id" > site/velmora.config.json

pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done' EXIT
start "$service" --data data serve --listen 127.0.0.1:0 --admin-listen off --keep 1 --gc-interval off
export VELMORA_API_URL=$server_url VELMORA_UPLOAD_URL=$server_url
printf '%s\n' "$token" | "$velmora" login > /dev/null

data_bytes() { du -sb data | cut -f1; }
gc() {
  local t0 t1 said
  t0=$(now_ns)
  said=$("$service" --data data gc --keep 1)
  t1=$(now_ns)
  echo "gc: $said ($(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }') s)" >&2
}

load
(cd site && "$velmora" deploy > /dev/null)
echo "after one deploy: $(data_bytes) bytes" >&2
gc
one=$(data_bytes)
for i in 1 2 3 4; do
  head -c 1048576 /dev/urandom > "site/public/file0$i.bin"
  (cd site && "$velmora" deploy > /dev/null)
done
echo "after five deploys: $(data_bytes) bytes" >&2
gc
five=$(data_bytes)
echo "one deploy, collected: $one bytes"
echo "five deploys (1 MiB changed each, --keep 1), collected: $five bytes"
awk -v a="$five" -v b="$one" 'BEGIN { printf "ratio five / one: %.3f\n", a / b }'
load
