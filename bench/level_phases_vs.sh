#!/usr/bin/env bash
# Where two builds' level loading spends its time, step by step, in the same run:
#   bench/level_phases_vs.sh NEW_LEVEL_BENCH OLD_LEVEL_BENCH [--threads N] [--pairs P] MAP...
# runs `level_bench phases --pairs 1` of the new build and then of the old one, P times in turn
# (default 5) per map, and prints per step the medians of both on one thread and on N (default:
# every hardware thread) and the median of the pairs' ratios new / old (below 1: the new build
# is faster). Pin it to the cores to measure on: taskset -c 8-10 bench/level_phases_vs.sh ...
set -euo pipefail

if [ $# -lt 3 ]; then
    echo "usage: $0 NEW_LEVEL_BENCH OLD_LEVEL_BENCH [--threads N] [--pairs P] MAP..." >&2
    exit 2
fi
new=$1 old=$2
shift 2
threads=$(nproc) pairs=5 maps=()
while [ $# -gt 0 ]; do
    case $1 in
    --threads) threads=$2; shift 2 ;;
    --pairs) pairs=$2; shift 2 ;;
    *) maps+=("$1"); shift ;;
    esac
done

# One run's steps as lines "STEP<TAB>one thread<TAB>all threads".
steps() {
    "$1" phases --threads "$threads" --pairs 1 "$2" | awk '
        /^  [^ ]/ && NF >= 3 && $(NF) ~ /%$/ { name = $0; sub(/ +[0-9.]+ +[0-9.]+% +[0-9.]+ +[0-9.]+%$/, "", name);
                                            sub(/^ +/, "", name); printf "%s\t%s\t%s\n", name, $(NF-3), $(NF-1); next }
        /^  whole/ { printf "whole (the steps added up)\t%s\t%s\n", $(NF-1), $(NF) }'
}

for map in "${maps[@]}"; do
    runs=$(mktemp)
    for ((p = 0; p < pairs; p++)); do
        steps "$new" "$map" | sed "s/^/new\t$p\t/" >>"$runs"
        steps "$old" "$map" | sed "s/^/old\t$p\t/" >>"$runs"
    done
    echo
    echo "$map: medians of $pairs alternated pairs, seconds on 1 and $threads threads; ratio = median of new / old"
    awk -F'\t' -v pairs="$pairs" '
        function median(list,    n, a, i, j, t) {
            n = split(list, a, " ");
            for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2;
        }
        { key = $3; if (!(key in seen)) { seen[key] = 1; order[++count] = key }
          v[$1, key, 1] = v[$1, key, 1] " " $4; v[$1, key, 2] = v[$1, key, 2] " " $5;
          one[$1, $2, key] = $4; all[$1, $2, key] = $5 }
        END {
            printf "  %-36s %8s %8s %6s   %8s %8s %6s\n", "step", "new", "old", "ratio", "new", "old", "ratio";
            for (k = 1; k <= count; k++) {
                key = order[k]; r1 = ""; r2 = "";
                for (p = 0; p < pairs; p++) {
                    if (one["old", p, key] > 0) r1 = r1 " " one["new", p, key] / one["old", p, key];
                    if (all["old", p, key] > 0) r2 = r2 " " all["new", p, key] / all["old", p, key];
                }
                printf "  %-36s %8.4f %8.4f %6s   %8.4f %8.4f %6s\n", key, median(v["new", key, 1]), median(v["old", key, 1]),
                       r1 == "" ? "-" : sprintf("%.2f", median(r1)), median(v["new", key, 2]), median(v["old", key, 2]),
                       r2 == "" ? "-" : sprintf("%.2f", median(r2));
            }
        }' "$runs"
    rm -f "$runs"
done
