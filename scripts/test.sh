#!/usr/bin/env bash
# Installs everything that is missing (lintian for the package test among it),
# builds, and runs the whole test suite.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
ctest --test-dir "$root/build" --output-on-failure -j2 "$@"
