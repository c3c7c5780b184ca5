# Runs one fuzzer for a bounded time over a fresh seed corpus and the committed regression inputs.
# Usage: run_fuzzer.sh FUZZER MAKE_CORPUS FORM_FILE SECONDS
set -euo pipefail
fuzzer=$1 make_corpus=$2 form=$3 seconds=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_corpus" "$work/DecodeFuzzer" "$work/FormFuzzer" "$form"
name=$(basename "$fuzzer")
corpus="$work/$name"
[ -d "$here/regressions/$name" ] && cp "$here/regressions/$name"/* "$corpus/" 2>/dev/null || true
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=suppressions=$here/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
          -artifact_prefix="${FUZZ_ARTIFACTS:-$work}/" "$corpus" 2>&1 | tail -n 40
