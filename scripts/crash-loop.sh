#!/bin/sh
# Runs test programs again and again, several copies at once, and counts the runs that fail
# (a crash shows as a failed run whose log holds the sanitizer's or the signal's report).
#
#   scripts/crash-loop.sh [-j copies] [-n rounds] [-o logdir] [-s] [-r] -- <test binary> [args...]
#
# Each round starts `copies` runs side by side (nice 10) and waits for them; a failed run's
# log is kept under logdir. With -s the copies split the tests between them (GoogleTest
# shards), so that copies of a test that writes a fixed file do not meet. A failed run whose
# log holds a sanitizer's report or a fatal signal counts as a crash. Ends with
# "runs N failures F crashes C". Sanitizer builds: leaks are not counted
# (ASAN_OPTIONS=detect_leaks=0 unless set). With -r each run's sanitizer reports, those of
# the programs it starts included (a program test's program), go to a folder of their own,
# logdir/reports-<round>-<copy>/, kept when they hold a report; the runs with a report are
# counted ("reported R"), whether or not the run failed.
set -u
copies=3
rounds=10
shard=0
reports=0
logdir=${TMPDIR:-/tmp}/crash-loop.$$
while [ $# -gt 0 ]; do
    case "$1" in
        -j) copies=$2; shift 2 ;;
        -n) rounds=$2; shift 2 ;;
        -o) logdir=$2; shift 2 ;;
        -s) shard=1; shift ;;
        -r) reports=1; shift ;;
        --) shift; break ;;
        *) break ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "usage: $0 [-j copies] [-n rounds] [-o logdir] -- <test binary> [args...]" >&2
    exit 2
fi
: "${ASAN_OPTIONS:=detect_leaks=0}"
export ASAN_OPTIONS
mkdir -p "$logdir"
runs=0
failures=0
crashes=0
reported=0
round=1
while [ "$round" -le "$rounds" ]; do
    pids=""
    c=1
    while [ "$c" -le "$copies" ]; do
        log="$logdir/run-$round-$c.log"
        (
            if [ "$reports" -eq 1 ]; then
                dir="$logdir/reports-$round-$c"
                mkdir -p "$dir"
                TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}log_path=$dir/tsan"
                ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$dir/asan"
                export TSAN_OPTIONS ASAN_OPTIONS
            fi
            if [ "$shard" -eq 1 ]; then
                GTEST_TOTAL_SHARDS=$copies GTEST_SHARD_INDEX=$((c - 1)) exec nice -n 10 "$@"
            fi
            exec nice -n 10 "$@"
        ) >"$log" 2>&1 &
        pids="$pids $!:$log:$round-$c"
        c=$((c + 1))
    done
    for entry in $pids; do
        pid=${entry%%:*}
        rest=${entry#*:}
        log=${rest%:*}
        dir="$logdir/reports-${rest##*:}"
        runs=$((runs + 1))
        status=0
        wait "$pid" || status=$?
        # A sanitizer's fatal report is a crash, whatever the exit code it was given.
        died=0
        if [ "$reports" -eq 1 ] && grep -q -s -E 'DEADLYSIGNAL|ERROR: (AddressSanitizer|ThreadSanitizer)' "$dir"/*; then
            died=1
        fi
        if [ "$status" -eq 0 ] && [ "$died" -eq 0 ]; then
            rm -f "$log"
        else
            failures=$((failures + 1))
            if [ "$status" -gt 128 ] || [ "$died" -eq 1 ] || grep -q -E \
                'AddressSanitizer|ThreadSanitizer|LeakSanitizer|runtime error:|SEGV|Segmentation fault|signal (6|7|11)|SIGSEGV|SIGBUS|SIGABRT' \
                "$log"; then
                crashes=$((crashes + 1))
                echo "crashed ($status): $log" >&2
            else
                echo "failed ($status): $log" >&2
            fi
        fi
        if [ "$reports" -eq 1 ]; then
            if grep -q -s -E 'WARNING: (ThreadSanitizer|AddressSanitizer)|ERROR: (AddressSanitizer|ThreadSanitizer)' "$dir"/*; then
                reported=$((reported + 1))
                echo "reported: $dir" >&2
            else
                rm -rf "$dir"
            fi
        fi
    done
    echo "round $round: runs $runs failures $failures crashes $crashes reported $reported" >&2
    round=$((round + 1))
done
echo "runs $runs failures $failures crashes $crashes reported $reported"
[ "$failures" -eq 0 ]
