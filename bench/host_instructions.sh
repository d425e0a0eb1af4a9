#!/bin/sh
# Host instructions per emulated instruction, counted by callgrind: two runs
# of different lengths, so that start-up costs cancel out.
set -e
bin="${1:-build/bench/bench_core_speed}"
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin" --count "$1" "$2" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
for mix in add add-glow muldiv history; do
  a=$(count 200000 $mix)
  b=$(count 1200000 $mix)
  hundredths=$(( (b - a) / 10000 ))
  printf '%s mix: %d.%02d host instructions per emulated instruction (callgrind)\n' \
    "$mix" $((hundredths / 100)) $((hundredths % 100))
done
