#!/bin/sh
# The include rules of the source folders (docs/ARCHITECTURE.md): only
# run/ sees the entry and phase order, every room of korva stands on the
# rooms below it alone, common/ stands alone, platform/ on common/ alone
# and its three rooms on each other as the map says, no two concepts
# include each other, POSIX headers only in platform/ and bridge/posix/,
# and korva-bridge (bridge/) stands on common/ and platform/posix/ alone,
# with libtelnet's header in its caller codec, while nothing of korva's
# includes bridge/; bridge/posix/ (its own POSIX pieces) stands on common/,
# platform/posix/ and itself. Prints each breach; fails on any.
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

for file in $(find src -name '*.h' -o -name '*.cc' | grep -v '^src/platform/' | grep -v '^src/bridge/posix/' | sort); do
  sed -n 's/^#include <\([^>]*\.h\)>.*/\1/p' "$file" | while read -r header; do
    [ "$file:$header" = src/bridge/caller_codec.cc:libtelnet.h ] && continue
    echo "$file: includes <$header> outside platform/"
  done | grep . && status=1
done

# The rooms of platform/ (docs/ARCHITECTURE.md): posix/ stands on common/ alone,
# pc/ on posix/, dos/ on posix/ and, in standard_output.cc alone, on pc/'s
# console view; process.{h,cc} is above all three and none of them reaches
# it.
for file in $(find src/platform/dos src/platform/pc src/platform/posix \
  -name '*.h' -o -name '*.cc' | sort); do
  room=$(echo "$file" | cut -d/ -f3)
  for include in $(quoted "$file"); do
    case "$include" in
      common/* | platform/posix/* | "platform/$room"/*) continue ;;
    esac
    if [ "$room:$file:$include" = \
      "dos:src/platform/dos/standard_output.cc:platform/pc/console_view.h" ]; then
      continue
    fi
    breach "$file" "the $room/ room includes $include"
  done
done

# No two concepts include each other: an .h/.cc pair that includes another
# is never included back by it.
edges=$(for file in $(find src -name '*.h' -o -name '*.cc' | sort); do
  from=${file#src/}
  from=${from%.*}
  for include in $(quoted "$file"); do
    to=${include%.h}
    [ "$to" != "$from" ] && echo "$from $to"
  done
done | sort -u)
mutual=$(echo "$edges" | awk '{ seen[$1 " " $2] = 1 }
  END { for (e in seen) { split(e, p, " ")
    if (p[1] < p[2] && (p[2] " " p[1]) in seen) print p[1] " and " p[2] } }')
for pair in $(echo "$mutual" | tr ' ' '~'); do
  breach "$(echo "$pair" | tr '~' ' ')" "include each other"
done

# korva-bridge, a second program, stands on common/ and platform/posix/
# alone, and korva shares nothing of it.
for file in $(find src/bridge -name '*.h' -o -name '*.cc' | sort); do
  for include in $(quoted "$file"); do
    case "$include" in
      common/* | platform/posix/* | bridge/posix/*) ;;
      bridge/*)
        case "$file" in src/bridge/posix/*)
          breach "$file" "bridge/posix/ includes $include from the bridge above it" ;;
        esac ;;
      *) breach "$file" "korva-bridge includes $include" ;;
    esac
  done
done

for file in $(find src -name '*.h' -o -name '*.cc' | grep -v '^src/bridge/' | sort); do
  quoted "$file" | grep -q '^bridge/' &&
    breach "$file" "includes korva-bridge's bridge/"
done

# Every room stands on the rooms below it alone, from the ground up: no
# arrow runs back up. How a run ends (ending/) and the options record
# (options/) lie beneath everything that uses them; only run/ sees all.
order="common platform ending options console hostfiles ranking report run"
rank() { echo "$order" | tr ' ' '\n' | grep -nx "$1" | cut -d: -f1; }
for room in $order; do
  own=$(rank "$room")
  for file in $(find "src/$room" -name '*.h' -o -name '*.cc' | sort); do
    for include in $(quoted "$file"); do
      to=$(rank "${include%%/*}")
      [ -n "$to" ] && [ "$to" -le "$own" ] && continue
      breach "$file" "the $room/ room includes $include, above it"
    done
  done
done

exit $status
