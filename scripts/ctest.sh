#!/usr/bin/env bash
# Runs ctest for a configured and built preset, sized for this machine:
#   scripts/ctest.sh <preset> [ctest arguments, e.g. -L '<label regex>']
# Tests that start a private X display (the program, end-to-end and window tests) each take one
# "display" from a resource spec written here: one display per two cores, at least two. They run
# a real program on a real clock; beside them the unit tests fill the other jobs, two per core
# (at least four), since many tests wait on sockets, child processes and timers. Under a
# sanitizer every program is several times heavier: one job per core (at least four) and one
# display per four cores (at least two).
# TUNORA_TEST_JOBS and TUNORA_TEST_DISPLAYS override the two figures.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:?usage: scripts/ctest.sh <preset> [ctest arguments]}"
shift
cores=$(nproc)
case $preset in
  asan | tsan) per_display=4 per_core=1 ;;
  *) per_display=2 per_core=2 ;;
esac
displays=${TUNORA_TEST_DISPLAYS:-$(( cores / per_display > 2 ? cores / per_display : 2 ))}
jobs=${TUNORA_TEST_JOBS:-$(( cores * per_core > 4 ? cores * per_core : 4 ))}
spec="$PWD/build/$preset/ctest-resources.json"
mkdir -p "build/$preset"
printf '{"version":{"major":1,"minor":0},"local":[{"display":[{"id":"x","slots":%d}]}]}\n' \
  "$displays" >"$spec"
echo "ctest ($preset): $jobs jobs, $displays displays at once, $cores cores"
exec ctest --preset "$preset" --parallel "$jobs" --resource-spec-file "$spec" "$@"
