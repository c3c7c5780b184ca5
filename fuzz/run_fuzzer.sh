# Runs one fuzzer for a bounded time over a fresh seed corpus, the corpus kept in the repository
# (fuzz/corpus/NAME) and the committed regression inputs. Outside CI, what the run found that adds
# coverage is merged back into the kept corpus, to be committed.
# Usage: run_fuzzer.sh FUZZER MAKE_CORPUS FORM_FILE SECONDS
set -euo pipefail
fuzzer=$1 make_corpus=$2 form=$3 seconds=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_corpus" "$work/DecodeFuzzer" "$work/FormFuzzer" "$form" "$work/EncodeFuzzer"
name=$(basename "$fuzzer")
corpus="$work/$name"
[ -d "$here/regressions/$name" ] && cp "$here/regressions/$name"/* "$corpus/" 2>/dev/null || true
kept="$here/corpus/$name"
[ -d "$kept" ] && cp "$kept"/* "$corpus/" 2>/dev/null || true
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=suppressions=$here/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
          -artifact_prefix="${FUZZ_ARTIFACTS:-$work}/" "$corpus" 2>&1 | tail -n 40
if [ "${CI:-}" != true ] && [ -w "$here" ]; then
    mkdir -p "$kept"
    "$fuzzer" -merge=1 "$kept" "$corpus" >/dev/null 2>&1 || echo "merging into the kept corpus failed" >&2
fi
