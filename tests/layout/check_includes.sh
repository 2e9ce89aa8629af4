#!/bin/sh
# The include rules of the source folders (README "Layout"): only run/ sees
# the entry and phase order, common/ stands alone, platform/ on common/
# alone, POSIX headers only in platform/, and run/'s ground (fatal error,
# run end, options, usage) calls no phase. Prints each breach; fails on any.
cd "${1:-$(dirname "$0")/../..}" || exit 2
status=0

breach() {
  echo "$1: $2"
  status=1
}

# Quoted includes of `file`, one per line.
quoted() { sed -n 's/^#include "\([^"]*\)".*/\1/p' "$1"; }

for file in $(find src tests fuzz tools bench -name '*.h' -o -name '*.cc' | sort); do
  case "$file" in src/run/*) ;; *)
    quoted "$file" | grep -qx 'run/run_korva.h' &&
      breach "$file" "includes run/run_korva.h from outside run/" ;;
  esac
done

for file in src/common/*; do
  for include in $(quoted "$file"); do
    case "$include" in common/*) ;; *) breach "$file" "includes $include" ;; esac
  done
done

for file in $(find src/platform -name '*.h' -o -name '*.cc' | sort); do
  for include in $(quoted "$file"); do
    case "$include" in common/* | platform/*) ;; *) breach "$file" "includes $include" ;; esac
  done
done

for file in $(find src -name '*.h' -o -name '*.cc' | grep -v '^src/platform/' | sort); do
  sed -n 's/^#include <\([^>]*\.h\)>.*/\1/p' "$file" | while read -r header; do
    echo "$file: includes <$header> outside platform/"
  done | grep . && status=1
done

for file in src/run/fatal_error.* src/run/run_end.* src/run/run_options.* src/run/usage.*; do
  for include in $(quoted "$file"); do
    case "$include" in
      hostfiles/* | ranking/* | report/* | run/run_korva.h)
        breach "$file" "ground of the run includes the phase $include" ;;
    esac
  done
done

exit $status
