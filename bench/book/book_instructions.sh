#!/bin/sh
# Instructions of one course-workbook save by our writer and by bare libxlsxwriter, counted by
# callgrind over the save alone, alternately; prints each run and min/median/max and the ratio.
# With "class": a batch of 60 answers in a class of 1,000 saved by our writer's kept parts, and
# the class's sheets written whole by bare libxlsxwriter.
# Usage: bench/book/book_instructions.sh BUILD_DIR [runs] [class]   (pin it: taskset -c 0,1 ...)
set -eu
build=$1
runs=${2:-10}
ours_kind=ours ours_save=OursSave raw_kind=raw raw_save=RawSave
if [ "${3:-}" = class ]; then
    ours_kind=batch ours_save=BatchSave raw_kind=rawclass raw_save=RawClassSave
fi
bin=$build/bench/bench_book_compare
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count() { # kind -> instructions of the save
    rm -f "$work"/cg.out "$work"/*.xlsx
    timeout 600 valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
        --toggle-collect="$2" "$bin" --once "$1" "$work" >/dev/null 2>&1
    sed -n 's/^summary: \([0-9]*\).*/\1/p' "$work/cg.out"
}
: >"$work/ours"
: >"$work/raw"
i=0
while [ "$i" -lt "$runs" ]; do
    o=$(count $ours_kind $ours_save)
    r=$(count $raw_kind $raw_save)
    echo "run $i: ours $o raw $r"
    echo "$o" >>"$work/ours"
    echo "$r" >>"$work/raw"
    i=$((i + 1))
done
python3 - "$work/ours" "$work/raw" <<'PY'
import statistics, sys
ours = sorted(int(x) for x in open(sys.argv[1]))
raw = sorted(int(x) for x in open(sys.argv[2]))
for name, v in (("ours", ours), ("raw libxlsxwriter", raw)):
    print(f"{name:18} min {v[0]:,} median {int(statistics.median(v)):,} max {v[-1]:,}")
print(f"ratio of medians {statistics.median(ours) / statistics.median(raw):.3f}")
PY
