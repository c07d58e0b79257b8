#!/usr/bin/env bash
# Times reading a 1 GiB file through its UnixFS DAG (read_bench: the read
# alone, after the import) side by side with reference commands over the
# same bytes, alternating runs, with the file in the page cache. Prints the
# medians, the median ratios (reader time / reference time) and the
# reader's peak resident memory during the read.
#
#   bench/reader_vs_reference.sh [-r RUNS] READ_BENCH WORK_DIR
#
#   READ_BENCH  the built bench/read_bench
#   WORK_DIR    where rand1g.bin is made (kept for later runs; the import
#               benchmark uses the same file)
#   -r RUNS     runs of each pair (default 7)
#
# References: openssl dgst -sha256 FILE (the reader checks each leaf against
# its CID, so it hashes every byte too) and cat FILE > /dev/null.
set -euo pipefail
. "$(dirname "$(realpath "$0")")/lib.sh"

read_runs_option 7 "$@"
set -- "${args[@]}"
[[ $# -eq 2 ]] || { sed -n '2,17p' "$0"; exit 2; }
bench=$(realpath "$1")
work=$2
mkdir -p "$work"
cd "$work"

random_file rand1g.bin 1073741824

cat_file() { cat "$1" > /dev/null; }

echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"
openssl dgst -sha256 rand1g.bin > /dev/null
"$bench" rand1g.bin
reads=() shas=() cats=() peaks=() r_sha=() r_cat=()
for ((i = 0; i < runs; i++)); do
  s=$(time_cmd openssl dgst -sha256 rand1g.bin)
  line=$("$bench" rand1g.bin)
  c=$(time_cmd cat_file rand1g.bin)
  o=$(awk '{ print $3 }' <<< "$line")
  peaks+=("$(awk '{ print $8 }' <<< "$line")")
  reads+=("$o") shas+=("$s") cats+=("$c")
  r_sha+=("$(awk -v o="$o" -v r="$s" 'BEGIN { printf "%.4f\n", o / r }')")
  r_cat+=("$(awk -v o="$o" -v r="$c" 'BEGIN { printf "%.4f\n", o / r }')")
done
printf 'reader median %.3f s, openssl dgst -sha256 median %.3f s, cat median %.3f s\n' \
  "$(printf '%s\n' "${reads[@]}" | median)" "$(printf '%s\n' "${shas[@]}" | median)" \
  "$(printf '%s\n' "${cats[@]}" | median)"
printf 'median ratio reader/openssl %.3f (runs: %s)\n' "$(printf '%s\n' "${r_sha[@]}" | median)" "${r_sha[*]}"
printf 'median ratio reader/cat %.3f (runs: %s)\n' "$(printf '%s\n' "${r_cat[@]}" | median)" "${r_cat[*]}"
printf 'reader peak resident memory during the read: median %s KiB (runs: %s)\n' \
  "$(printf '%s\n' "${peaks[@]}" | median)" "${peaks[*]}"
