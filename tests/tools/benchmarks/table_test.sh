#!/usr/bin/env bash
# The benchmark table (tools/benchmarks/table.awk) on lines written here, with every expected
# figure worked out by hand from the lines; and the README's copy of the report's summary.
#   table_test.sh SOURCE-ROOT
set -euo pipefail
root=${1:?usage: table_test.sh SOURCE-ROOT}
table=$root/tools/benchmarks/table.awk
failures=0
expect() {  # expect NAME OUTPUT LINE: OUTPUT holds LINE exactly
  if ! grep -qxF -- "$3" <<<"$2"; then
    echo "FAIL $1: no line"
    echo "  $3"
    echo "in:"
    sed 's/^/  /' <<<"$2"
    failures=$((failures + 1))
  fi
}
refuse() {  # refuse NAME OUTPUT PATTERN: no line of OUTPUT matches PATTERN
  if grep -qE -- "$3" <<<"$2"; then
    echo "FAIL $1: a line matches $3"
    failures=$((failures + 1))
  fi
}

# A goal at its bound is met (30 <= 1.5 x 20); its ratio is to the goal's peer, not to the faster
# one; one step past the bound is not met (31 / 20 = 1.55).
out=$(awk -f "$table" <<'LINES'
goal edge vips 1.5
goal past vips 1.5
time edge ours 30.00
time edge vips 20.00
time edge opencv 10.00
time past ours 31
time past vips 20
LINES
)
expect "goal at its bound" "$out" "| edge | 30.0 | vips 20.0, opencv 10.0 | opencv | 3.00 | 1.5x vips | 1.50 | yes |"
expect "goal past its bound" "$out" "| past | 31.0 | vips 20.0 | vips | 1.55 | 1.5x vips | 1.55 | no |"

# A goal of 1 / 0.6 is judged by its exact value (10 <= 1.6667 x 6 = 10.0002) and shown to three digits.
out=$(awk -f "$table" <<'LINES'
goal third memcpy 1.66667
time third ours 10
time third memcpy 6
LINES
)
expect "goal shown to three digits" "$out" "| third | 10.0 | memcpy 6.0 | memcpy | 1.67 | 1.67x memcpy | 1.67 | yes |"

# Without a goal line the goal column says so and holds no figure.
out=$(awk -f "$table" <<'LINES'
time plain ours 12.34
time plain opencv 6.17
LINES
)
expect "no goal" "$out" "| plain | 12.3 | opencv 6.2 | opencv | 2.00 | (no goal) | | |"
refuse "no goal, no met" "$out" '\| plain .*\| (yes|no) \|$'

# What gave no time is listed: a failed operation, a goal without a time, a peer that failed, and
# the program's exit status; a goal whose peer printed nothing is not judged.
out=$(awk -f "$table" <<'LINES'
goal lost opencv 2
goal alone opencv 2
time alone ours 5
time alone vips 4
failed broken
fail alone libraw-ppg
exit 3
LINES
)
expect "failed operation row" "$out" "| broken | failed | (none) |  |  | (no goal) | | |"
expect "failed operation note" "$out" "- broken: failed, no time"
expect "goal without time" "$out" "- lost: printed no time (goal 2x opencv)"
expect "peer failure" "$out" "- libraw-ppg gave no time for alone"
expect "exit status" "$out" "- the benchmark program ended with status 3"
expect "goal peer without time" "$out" "| alone | 5.0 | vips 4.0 | vips | 1.25 | 2x opencv | (no time from opencv) | unknown |"

# Turns: each turn's ratio to the goal's peer, and their median (odd count: the middle one, 10 / 4
# = 2.5 of 2.5, 1.6, 3.0; even count: the mean of the middle two, (1.5 + 2) / 2 = 1.75), judged by
# the goal; without a goal each turn's fastest peer.
out=$(awk -f "$table" <<'LINES'
goal odd opencv 2
goal even opencv 2
time odd ours 1
time odd opencv 1
time even ours 1
time even opencv 1
time free ours 1
turn odd 1 ours 10
turn odd 1 opencv 4
turn odd 1 vips 1
turn odd 2 ours 8
turn odd 2 opencv 5
turn odd 3 ours 12
turn odd 3 opencv 4
turn even 1 ours 3
turn even 1 opencv 2
turn even 2 ours 4
turn even 2 opencv 2
turn even 3 ours 1
turn even 3 opencv 1
turn even 4 ours 9
turn even 4 opencv 3
turn free 1 ours 6
turn free 1 vips 3
turn free 1 opencv 2
LINES
)
expect "odd turns" "$out" "| odd | opencv | 3 | 10.0, 8.0, 12.0 | 4.0, 5.0, 4.0 | 2.50, 1.60, 3.00 | 2.50 | 2x opencv | no |"
expect "even turns" "$out" "| even | opencv | 4 | 3.0, 4.0, 1.0, 9.0 | 2.0, 2.0, 1.0, 3.0 | 1.50, 2.00, 1.00, 3.00 | 1.75 | 2x opencv | yes |"
expect "turns without goal" "$out" "| free | fastest | 1 | 6.0 | opencv 2.0 | 3.00 | 3.00 | (no goal) | |"

# Memory and quality columns appear when a benchmark prints them; a quality figure of no
# operation goes to the notes.
out=$(awk -f "$table" <<'LINES'
time deep ours 7
peak deep ours 1500
psnr deep 41.25
psnr a-vs-b 40.10
peak whole ours 2100
peak deep exempi 11
memory deep ours 1752322 limit 2247072 within
LINES
)
expect "extra columns" "$out" "| operation | ours ms | peers ms | best peer | ours / best | goal | ours / goal's peer | met | peak MB | PSNR dB |"
expect "extra values" "$out" "| deep | 7.0 | (none) |  |  | (no goal) | | | 1500 | 41.25 |"
expect "quality note" "$out" "- PSNR a-vs-b: 40.10 dB"
expect "memory note" "$out" "- peak working set whole: 2100 MB"
expect "peer's memory note" "$out" "- peak working set deep (exempi): 11 MB"
expect "program's statement" "$out" "- memory deep ours 1752322 limit 2247072 within"
expect "our peak kept" "$out" "| deep | 7.0 | (none) |  |  | (no goal) | | | 1500 | 41.25 |"

# The summary row: the headline operation, else the first with a goal.
lines='goal second opencv 2
time first ours 4
time second ours 6
time second opencv 4
time second vips 2'
out=$(awk -v mode=headline -v name=bench -f "$table" <<<"$lines")
expect "summary by goal" "$out" "| bench | second | 6.0 | vips 2.0 | 3.00 | 2x opencv | 1.50 | yes |"
out=$(awk -v mode=headline -v name=bench -f "$table" <<<"headline first
$lines")
expect "summary by headline" "$out" "| bench | first | 4.0 | (none) |  | (no goal) |  |  |"

# The README carries the report's summary unchanged between the same markers.
summary() { sed -n '/^<!-- benchmark-summary:begin -->$/,/^<!-- benchmark-summary:end -->$/p' "$1"; }
if [ -f "$root/docs/benchmarks.md" ]; then
  report=$(summary "$root/docs/benchmarks.md")
  readme=$(summary "$root/README.md")
  if [ -z "$report" ] || [ "$report" != "$readme" ]; then
    echo "FAIL README summary: README.md and docs/benchmarks.md differ between the summary markers"
    failures=$((failures + 1))
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "table_test: $failures failed"
  exit 1
fi
echo "table_test: all passed"
