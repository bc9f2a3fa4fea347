#!/usr/bin/env bash
# The reliability checks, after the ordinary test run:
#   1. the whole suite (GUI suites offscreen, end-to-end included) built under
#      AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/, and
#      run with CTest; any sanitizer report fails its test;
#   2. every fuzz target of fuzz/ built with clang and libFuzzer in build-fuzz/
#      and run for VEMTOR_FUZZ_SECONDS (default 60) each, two at a time; a
#      crash, leak, sanitizer report or broken property fails the run and
#      leaves the input that did it in build-fuzz/findings/.
#
#   bash scripts/reliability.sh                 # both, as CI runs them
#   bash scripts/reliability.sh sanitize        # only 1
#   VEMTOR_FUZZ_SECONDS=3600 bash scripts/reliability.sh fuzz   # a long fuzzing run
#
# What a fuzz target finds stays in build-fuzz/corpus/<target>/ and seeds the
# next run; the committed seeds are in fuzz/corpus/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
parts=("${@:-sanitize fuzz}")
parts=(${parts[*]})
seconds="${VEMTOR_FUZZ_SECONDS:-60}"
jobs="$(nproc)"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

for part in "${parts[@]}"; do
  case "$part" in
  sanitize)
    echo "== the whole suite under ASan and UBSan"
    cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEMTOR_SANITIZE=ON \
      "${launcher[@]}" >/dev/null
    cmake --build "$root/build-sanitize" -j"$jobs"
    ctest --test-dir "$root/build-sanitize" --output-on-failure -j"$jobs"
    ;;
  fuzz)
    echo "== fuzz targets, ${seconds} s each"
    build="$root/build-fuzz"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEMTOR_FUZZ=ON -DBUILD_TESTING=OFF \
      -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
    cmake --build "$build" -j"$jobs" --target fuzzers
    mkdir -p "$build/findings" "$build/logs"
    run_one() {
      local build="$1" root="$2" seconds="$3" name="$4"
      local binary
      binary="$(find "$build" -type f -name "fuzz_$name" -perm -u+x | head -n1)"
      mkdir -p "$build/corpus/$name"
      if "$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$name-" "$build/corpus/$name" "$root/fuzz/corpus/$name" \
        >"$build/logs/$name.log" 2>&1; then
        printf '%-12s passed: %s runs in %s s, corpus %s\n' "$name" \
          "$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$name.log")" "$seconds" \
          "$(find "$build/corpus/$name" -type f | wc -l)"
      else
        echo "$name FAILED:"
        tail -n 40 "$build/logs/$name.log"
        return 1
      fi
    }
    export -f run_one
    find "$root/fuzz/corpus" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort |
      xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ "$build" "$root" "$seconds" {}
    ;;
  *)
    echo "usage: $0 [sanitize] [fuzz]" >&2
    exit 2
    ;;
  esac
done
