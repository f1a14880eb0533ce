#!/bin/sh
# Fails on an #include that runs against the layers: reads the table of
# docs/design.md ("Which folder may include which") and checks every quoted
# include of every C and C++ file in the tree's top-level folders.
#
#   tests/check_layers.sh SOURCE_DIR [BUILD_DIR]
#
# An include "F/..." whose F is a folder of the table must be one that the
# including file's folder may include; a file's own folder is always allowed,
# and an include without a folder is one of its own folder's files. Includes
# of folders the table does not name (<system>, generated headers) are not
# layers and pass. A top-level folder holding C or C++ files without a row
# of its own fails: a new folder is given its place first. BUILD_DIR (and any
# folder named build) is left out.
set -eu
root=${1:?usage: check_layers.sh SOURCE_DIR [BUILD_DIR]}
build=${2:-}
doc="$root/docs/design.md"
[ -f "$doc" ] || { echo "check_layers: no $doc" >&2; exit 1; }

# The table: the lines starting with | after the marker, up to the first other
# line, less its heading and rule. Each row as "FOLDER ALLOWED..." with the
# backquotes, slashes and commas taken out; "anything" stands alone.
rules=$(awk '
  /<!-- layers: read by tests\/check_layers.sh -->/ { on = 1; next }
  on && !/^\|/ { if (seen) exit; next }
  on { seen = 1; n++; if (n <= 2) next
       split($0, cell, "|")
       gsub(/[`\/,]/, " ", cell[2]); gsub(/[`\/,]/, " ", cell[3])
       split(cell[2], folders, " ")
       for (i in folders) print folders[i], cell[3] }
' "$doc" | tr -s ' ')
[ -n "$rules" ] || { echo "check_layers: no layer table in $doc" >&2; exit 1; }
layers=$(printf '%s\n' "$rules" | cut -d' ' -f1 | tr '\n' ' ')

is_layer() { case " $layers " in *" $1 "*) return 0 ;; esac; return 1; }
allowed() {  # FOLDER: what the folder may include, or "anything"
  printf '%s\n' "$rules" | awk -v f="$1" '$1 == f { $1 = ""; print; exit }'
}

status=0
cd "$root"
for dir in */; do
  dir=${dir%/}
  [ "$dir" = build ] && continue
  [ -n "$build" ] && [ "$(cd "$dir" && pwd -P)" = "$(cd "$build" 2>/dev/null && pwd -P || true)" ] && continue
  files=$(find "$dir" -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' \
    -o -name '*.hpp' -o -name '*.h.in' \) | sort)
  [ -n "$files" ] || continue
  if ! is_layer "$dir"; then
    echo "$dir/ holds sources but has no row in the layer table of docs/design.md" >&2
    status=1
    continue
  fi
  may=$(allowed "$dir")
  case " $may " in *" anything "*) continue ;; esac
  bad=$(for file in $files; do
    grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | while IFS= read -r line; do
      target=$(printf '%s\n' "$line" | sed 's/^[^"]*"\([^"]*\)".*/\1/')
      case "$target" in */*) folder=${target%%/*} ;; *) continue ;; esac
      [ "$folder" = "$dir" ] && continue
      is_layer "$folder" || continue
      case " $may " in *" $folder "*) continue ;; esac
      echo "$file:${line%%:*}: includes $target, but $dir/ may include only$(printf '%s' " $may" | sed 's/ \([a-z_]*\)/ \1\//g')" >&2
      echo x
    done
  done)
  [ -z "$bad" ] || status=1
done
[ "$status" -eq 0 ] && echo "every include runs the way docs/design.md allows"
exit "$status"
