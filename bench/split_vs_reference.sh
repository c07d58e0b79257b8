#!/usr/bin/env bash
# Times the split stage of split_bench (import, then every 10 MiB CAR part
# built and dropped) side by side with openssl dgst -sha256 over the same
# file, alternating runs, with the file in the page cache. The split reads
# and hashes every leaf again, so hashing the file is its floor. Prints the
# medians, the median ratio (split time / reference time) and the peak
# resident memory added by the split beyond the import.
#
#   bench/split_vs_reference.sh [-r RUNS] SPLIT_BENCH FILE
#
#   SPLIT_BENCH  the built bench/split_bench
#   FILE         the input; made with 4 GiB of random bytes when absent
#   -r RUNS      runs of each pair (default 3)
set -euo pipefail
. "$(dirname "$(realpath "$0")")/lib.sh"

read_runs_option 3 "$@"
set -- "${args[@]}"
[[ $# -eq 2 ]] || { sed -n '2,14p' "$0"; exit 2; }
bench=$(realpath "$1")
file=$2

random_file "$file" 4294967296

echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"
openssl dgst -sha256 "$file" > /dev/null
"$bench" "$file" | tee /dev/stderr > /dev/null

ours=() refs=() ratios=()
for ((i = 0; i < runs; i++)); do
  t0=$(now_ns)
  openssl dgst -sha256 "$file" > /dev/null
  t1=$(now_ns)
  r=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", (b - a) / 1e9 }')
  o=$("$bench" "$file" | awk '$1 == "split" { print $2 }')
  refs+=("$r")
  ours+=("$o")
  ratios+=("$(awk -v o="$o" -v r="$r" 'BEGIN { printf "%.4f\n", o / r }')")
done
printf 'split median %.3f s, openssl dgst -sha256 median %.3f s, median ratio %.3f (runs: %s)\n' \
  "$(printf '%s\n' "${ours[@]}" | median)" "$(printf '%s\n' "${refs[@]}" | median)" \
  "$(printf '%s\n' "${ratios[@]}" | median)" "${ratios[*]}"
