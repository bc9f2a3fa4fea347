#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, then configures and
# builds it in build/. Only what is missing is installed.
#   setup.sh         everything: building, running, the tests, the package,
#                    the benchmarks and the fuzzers
#   setup.sh --run   only what building and running the editor need
set -euo pipefail

# Building and running the editor.
packages=(
  g++ cmake make pkg-config
  qt6-base-dev                  # Qt 6 Widgets, Test, and the xcb/offscreen platforms
  libicu-dev                    # Unicode case mapping, grapheme and word boundaries
  libpcre2-dev                  # Find and Replace: regular expressions (PCRE2 with its JIT)
  libglib2.0-dev                # the desktop's recent-file list (GBookmarkFile); Qt links GLib already
  hunspell-ru hunspell-en-us    # the word fixer's dictionaries, built into the program
  fonts-terminus fonts-dejavu-core
)
# The tests, the package, the benchmarks and the fuzzers.
more_packages=(
  xvfb xauth xdotool xclip      # the end-to-end tests drive the real window
  desktop-file-utils appstream  # the installation test validates the menu entry and metadata
  dpkg-dev man-db lintian       # cpack's .deb with its dependencies, checked; the manual pages
  librsvg2-bin                  # tools/make_icon_pngs.sh renders the icon
  # benchmarks of the conversions: Google Benchmark, and the tools vemtor-convert is timed beside
  libbenchmark-dev hyperfine gettext icu-devtools openssl perl time
  clang libclang-rt-14-dev      # the fuzz targets (libFuzzer) of scripts/reliability.sh
  fortunes-ru fortunes          # prose for tools/make_layout_fix_statistics.sh (the word fixer's statistics)
)
case "${1:-}" in
  --run) ;;
  "") packages+=("${more_packages[@]}") ;;
  *) echo "usage: setup.sh [--run]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  # Without --no-install-recommends Qt pulls in a GTK platform theme that
  # turns the file choosers native.
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$(nproc)"
