# Helpers the bench scripts share; sourced, never run.

# The clock in nanoseconds.
now_ns() { date +%s%N; }

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The load of the machine, printed before and after a comparison.
load() { echo "load averages $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"; }
