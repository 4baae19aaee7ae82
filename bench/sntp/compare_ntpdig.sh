#!/bin/sh
# compare_ntpdig.sh KELVARON [RUNS]
#
# Whole-process wall time of `ntpdig 127.0.0.1` and of
# `KELVARON query 127.0.0.1`, median of RUNS runs each (default 21). Run it
# inside the chronyd harness, beside the benchmark program:
#   tests/sntp/run_with_chronyd.sh bench/sntp/compare_ntpdig.sh <build>/app/kelvaron
set -eu
kelvaron=$1
runs=${2:-21}

median_ms() {
  label=$1
  shift
  i=0
  while [ "$i" -lt "$runs" ]; do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || echo "$label: run failed" >&2
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
    i=$((i + 1))
  done | sort -n | awk -v label="$label" '{ us[NR] = $1 }
    END { printf "%s: median %.1f ms over %d runs (min %.1f, max %.1f)\n",
          label, us[int((NR + 1) / 2)] / 1000, NR, us[1] / 1000, us[NR] / 1000 }'
}

median_ms "ntpdig 127.0.0.1" ntpdig 127.0.0.1
median_ms "kelvaron query 127.0.0.1" "$kelvaron" query 127.0.0.1
