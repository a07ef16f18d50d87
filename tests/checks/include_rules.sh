#!/usr/bin/env bash
# Every folder with a README that says what it "May include" is held to it: each #include "…" of
# its files names a file of its own folder, of a folder that the line names (`host/contract/`) or
# a file it names (`host/harness/portable/exit_status.h`); a line that names neither allows none. Prints
# each include that breaks its folder's rule, and fails on any.
#   tests/checks/include_rules.sh
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.." || exit 1
broken=0 folders=0
while IFS= read -r readme; do
  folder=${readme%/README.md}
  # The first sentence after "May include:" (up to a full stop and a blank).
  rule=$(perl -0ne 'print $1 if /May include: (.*?)\.(\s|$)/s' "$readme")
  [ -n "$rule" ] || continue
  folders=$((folders + 1))
  allowed=" $folder/ $(grep -o '`[^`]*`' <<<"$rule" | tr -d '`' | tr '\n' ' ')"
  for file in "$folder"/*.cpp "$folder"/*.h; do
    [ -e "$file" ] || continue
    while IFS= read -r included; do
      dir=${included%/*}/
      [ "$dir" != "$included/" ] || dir="$folder/"  # a bare name is its own folder's
      case "$allowed" in *" $dir "*|*" $included "*) ;; *)
        echo "include_rules: $file includes $included, which $readme does not allow" >&2
        broken=$((broken + 1)) ;;
      esac
    done < <(sed -n 's/^#include "\(.*\)".*/\1/p' "$file")
  done
done < <(find . -mindepth 2 -name README.md -not -path './build/*' -not -path './.git/*' |
         sed 's#^\./##' | sort)
[ $folders -gt 0 ] || { echo "include_rules: no folder says what it may include" >&2; exit 1; }
[ $broken -eq 0 ] || exit 1
echo "include_rules: $folders folders, every include as their READMEs allow"
