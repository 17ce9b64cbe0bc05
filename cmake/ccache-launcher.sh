#!/bin/sh
# The compiler launcher: ccache, keyed on paths relative to the checkout (the first argument),
# so that a clone in another folder takes what this one compiled:
#   ccache-launcher.sh <source root> <compiler> <arguments...>
# CMake's unity sources include their members by absolute path, and ccache hashes a source's
# text: such a source is compiled from a copy beside it that includes them by relative path
# (written only when it changes, so that it stays as new as its content).
root=$1
shift
for arg do
  shift
  case $arg in
    */Unity/unity_*.cxx | */Unity/unity_*.c)
      relative=${arg%.*}.relative.${arg##*.}
      up=$(realpath -m --relative-to="$(dirname "$arg")" "$root")
      sed "s|^#include \"$root/|#include \"$up/|" "$arg" >"$relative.tmp"
      if cmp -s "$relative.tmp" "$relative"; then rm -f "$relative.tmp"; else mv -f "$relative.tmp" "$relative"; fi
      arg=$relative
      ;;
  esac
  set -- "$@" "$arg"
done
CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1 exec ccache "$@"
