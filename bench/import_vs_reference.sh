#!/usr/bin/env bash
# Times import_bench side by side with reference commands over the same
# input, alternating runs, with the input in the page cache, and prints the
# median of the ratios (import time / reference time) and peak memory.
#
#   bench/import_vs_reference.sh [-r RUNS] [-m] IMPORT_BENCH WORK_DIR
#
#   IMPORT_BENCH  the built bench/import_bench
#   WORK_DIR      where the inputs are made (kept for later runs)
#   -r RUNS       runs of each pair (default 7)
#   -m            also measure memory: a sparse 4 GiB file and 200,000 small
#                 files (peak resident set, bytes per entry)
#
# Inputs and references:
#   rand1g.bin    1 GiB of random bytes        vs  openssl dgst -sha256 FILE
#   small/        20,000 files of 1-16 KiB in 100 folders
#                                              vs  find DIR -type f -print0 | xargs -0 cat > /dev/null
set -euo pipefail
. "$(dirname "$(realpath "$0")")/lib.sh"

runs=7
memory=0
while getopts "r:m" opt; do
  case $opt in
    r) runs=$OPTARG ;;
    m) memory=1 ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[[ $# -eq 2 ]] || { sed -n '2,20p' "$0"; exit 2; }
bench=$(realpath "$1")
work=$2
mkdir -p "$work"
cd "$work"

make_inputs() {
  random_file rand1g.bin 1073741824
  if [[ ! -f small/.done ]]; then
    echo "making small/ (20,000 files)" >&2
    rm -rf small
    RANDOM=42
    for d in $(seq -w 0 99); do
      mkdir -p "small/d$d"
      for f in $(seq -w 0 199); do
        head -c $((1024 + RANDOM % 15361)) /dev/urandom > "small/d$d/f$f"
      done
    done
    touch small/.done
  fi
}

find_cat() { find "$1" -type f -print0 | xargs -0 cat > /dev/null; }

# compare NAME REFERENCE... -- IMPORT_ARG
compare() {
  local name=$1 target=$2
  shift 2
  local ratios=() ours=() refs=()
  # Warm the page cache and check that the import works.
  "$@" "$target" > /dev/null
  "$bench" "$target" > /dev/null
  for ((i = 0; i < runs; i++)); do
    local r o
    r=$(time_cmd "$@" "$target")
    o=$(time_cmd "$bench" "$target")
    refs+=("$r")
    ours+=("$o")
    ratios+=("$(awk -v o="$o" -v r="$r" 'BEGIN { printf "%.4f\n", o / r }')")
  done
  local rss
  rss=$( { /usr/bin/time -f "%M" "$bench" "$target" > /dev/null; } 2>&1 | tail -1)
  printf '%s: import median %.3f s, reference median %.3f s, median ratio %.3f (runs: %s), import peak RSS %s KiB\n' \
    "$name" \
    "$(printf '%s\n' "${ours[@]}" | median)" \
    "$(printf '%s\n' "${refs[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | median)" \
    "${ratios[*]}" "$rss"
}

make_inputs
echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"
"$bench" rand1g.bin
compare "1 GiB random file vs openssl dgst -sha256" rand1g.bin openssl dgst -sha256
"$bench" small
compare "20,000 small files vs find | xargs cat" small find_cat

if ((memory)); then
  rm -f sparse4g.bin
  truncate -s 4G sparse4g.bin
  rss=$( { /usr/bin/time -f "%M" "$bench" sparse4g.bin > /dev/null; } 2>&1 | tail -1)
  echo "4 GiB file: import peak RSS $rss KiB"
  rm -f sparse4g.bin
  if [[ ! -f many/.done ]]; then
    echo "making many/ (200,000 files)" >&2
    rm -rf many
    for d in $(seq -w 0 199); do
      mkdir -p "many/d$d"
      for f in $(seq -w 0 999); do printf '%s%s' "$d" "$f" > "many/d$d/f$f"; done
    done
    touch many/.done
  fi
  mkdir -p empty_dir
  base=$( { /usr/bin/time -f "%M" "$bench" empty_dir > /dev/null; } 2>&1 | tail -1)
  rss=$( { /usr/bin/time -f "%M" "$bench" many > /dev/null; } 2>&1 | tail -1)
  echo "200,000 small files: import peak RSS $rss KiB (empty directory: $base KiB), $(( (rss - base) * 1024 / 200301 )) bytes per entry"
fi
