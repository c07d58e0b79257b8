# Helpers the bench scripts share; sourced, never run.

# The clock in nanoseconds.
now_ns() { date +%s%N; }

# Seconds taken by the command given as arguments (output discarded).
time_cmd() {
  local t0 t1
  t0=$(now_ns)
  "$@" > /dev/null
  t1=$(now_ns)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", (b - a) / 1e9 }'
}

# Stops the script (status 2) unless every argument is an executable file.
need_executables() {
  local bin
  for bin in "$@"; do
    [[ -x $bin ]] || { echo "missing $bin" >&2; exit 2; }
  done
}

# `file` made of `bytes` random bytes, unless it exists.
random_file() {
  local file=$1 bytes=$2
  if [[ ! -f $file ]]; then
    echo "making $file ($bytes random bytes)" >&2
    head -c "$bytes" /dev/urandom > "$file.tmp" && mv "$file.tmp" "$file"
  fi
}

# Reads an optional "-r RUNS" from the arguments: sets `runs` (default: the
# first argument) and leaves the other arguments in the array `args`.
read_runs_option() {
  runs=$1
  shift
  local OPTIND=1 opt
  while getopts "r:" opt; do
    case $opt in
      r) runs=$OPTARG ;;
      *) exit 2 ;;
    esac
  done
  shift $((OPTIND - 1))
  args=("$@")
}

# Reads optional "-r RUNS" and "-d DURATION" from the arguments: sets `runs`
# and `duration` (defaults: the first two arguments) and leaves the other
# arguments in the array `args`.
read_runs_and_duration_options() {
  runs=$1
  duration=$2
  shift 2
  local OPTIND=1 opt
  while getopts "r:d:" opt; do
    case $opt in
      r) runs=$OPTARG ;;
      d) duration=$OPTARG ;;
      *) exit 2 ;;
    esac
  done
  shift $((OPTIND - 1))
  args=("$@")
}

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The load of the machine, printed before and after a comparison.
load() { echo "load averages $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"; }

# Starts a server (its command as arguments) in the background, in the
# current directory (server.out, server.log); adds it to the caller's array
# `pids` and sets server_pid and server_url from its "listening on" line.
start() {
  rm -f server.out
  "$@" > server.out 2> server.log &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 200); do
    grep -q '^listening on ' server.out 2> /dev/null && break
    sleep 0.05
  done
  server_url=$(sed -n 's/^listening on //p' server.out)
  [[ -n $server_url ]] || { echo "server did not start" >&2; cat server.log >&2; exit 1; }
}
