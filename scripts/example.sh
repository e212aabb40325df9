#!/usr/bin/env bash
# Sets up and builds, then runs the main job on the bundled example data.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
for p in lemfit actfit mvgfit; do build/src/$p/$p --version | head -n 1; done
