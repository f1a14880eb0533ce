#!/bin/sh
# Fails when the message catalogs lag behind the sources: the template
# po/duvak.pot is not what xgettext makes of them now (its date aside), or a
# language's catalog leaves a text of the template untranslated or fuzzy, or
# does not pass msgfmt's checks.
#
#   tests/check_catalog.sh SOURCE_DIR WORK_DIR
#
# scripts/update-catalog.sh brings the template and the catalogs up to date;
# the translations it leaves empty or fuzzy are then to be written.
set -eu
root=${1:?usage: check_catalog.sh SOURCE_DIR WORK_DIR}
work=${2:?usage: check_catalog.sh SOURCE_DIR WORK_DIR}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
failed=0

"$root/scripts/update-catalog.sh" "$work/duvak.pot"
grep -v '^"POT-Creation-Date:' "$root/po/duvak.pot" > "$work/kept.pot"
grep -v '^"POT-Creation-Date:' "$work/duvak.pot" > "$work/now.pot"
if ! diff -u "$work/kept.pot" "$work/now.pot" > "$work/template.diff"; then
  echo "po/duvak.pot is not up to date with the sources (run scripts/update-catalog.sh):" >&2
  cat "$work/template.diff" >&2
  failed=1
fi

for po in "$root"/po/*.po; do
  name=$(basename "$po")
  if ! statistics=$(LC_ALL=C msgfmt --check --statistics -o /dev/null "$po" 2>&1); then
    echo "po/$name: msgfmt fails: $statistics" >&2
    failed=1
    continue
  fi
  case $statistics in
    *fuzzy* | *untranslated*)
      echo "po/$name: not every text is translated: $statistics" >&2
      failed=1
      ;;
  esac
  # Every text of the template, translated (msgcmp counts neither an empty
  # nor a fuzzy translation).
  if ! LC_ALL=C msgcmp "$po" "$work/duvak.pot" 2> "$work/msgcmp.txt"; then
    echo "po/$name: texts of the template missing:" >&2
    cat "$work/msgcmp.txt" >&2
    failed=1
  fi
done
exit "$failed"
