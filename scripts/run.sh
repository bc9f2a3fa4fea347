#!/usr/bin/env bash
# Installs what building and running need and is missing, builds, and starts
# the editor.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh" --run
exec "$root/build/app/vemtor" "$@"
