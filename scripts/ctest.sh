#!/usr/bin/env bash
# Runs ctest for a configured and built preset, sized for this machine:
#   scripts/ctest.sh <preset> [ctest arguments, e.g. -L '<label regex>']
# Tests that start a private X display (the program, end-to-end and window tests) each take one
# "display" from a resource spec written here: one display per two cores, at least two. They run
# a real program on a real clock; beside them the unit tests fill the other jobs, one per core
# and at least four, since many tests wait on sockets, child processes and timers. Under a
# sanitizer every program is several times heavier: one job per two cores (at least four) and
# one display per four cores (at least two).
# TUNORA_TEST_JOBS and TUNORA_TEST_DISPLAYS override the two figures.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:?usage: scripts/ctest.sh <preset> [ctest arguments]}"
shift
cores=$(nproc)
case $preset in
  asan | tsan) cores_per_display=4 jobs_per_two_cores=1 ;;
  *) cores_per_display=2 jobs_per_two_cores=2 ;;
esac
displays=$(( cores / cores_per_display > 2 ? cores / cores_per_display : 2 ))
jobs=$(( cores * jobs_per_two_cores / 2 > 4 ? cores * jobs_per_two_cores / 2 : 4 ))
displays=${TUNORA_TEST_DISPLAYS:-$displays}
jobs=${TUNORA_TEST_JOBS:-$jobs}
spec="$PWD/build/$preset/ctest-resources.json"
mkdir -p "build/$preset"
printf '{"version":{"major":1,"minor":0},"local":[{"display":[{"id":"x","slots":%d}]}]}\n' \
  "$displays" >"$spec"
echo "ctest ($preset): $jobs jobs, $displays displays at once, $cores cores"
exec ctest --preset "$preset" --parallel "$jobs" --resource-spec-file "$spec" "$@"
