#!/bin/sh
# Writes the message template po/duvak.pot from the sources (every text given
# to tr or trn) and merges it into each po/<language>.po, whose new or
# changed texts then await their translation (msgfmt --statistics counts
# them; make test fails while any is untranslated or fuzzy).
#   scripts/update-catalog.sh          rewrite the template and merge it
#   scripts/update-catalog.sh OUT.pot  only write the template to OUT.pot
set -eu
cd "$(dirname "$0")/.."
template=${1:-po/duvak.pot}
# The sources with texts for people, headers included (given to tr, trn, trf or trc, or marked N_
# where a table holds them; the help's texts where they are given to CLI11:
# each option's, each command's description and the footer); they take
# numbered placeholders, never printf's.
sources=$(ls explain/*.[ch]pp cli/*.[ch]pp web/*.[ch]pp | LC_ALL=C sort)
# shellcheck disable=SC2086 # one word per source
xgettext --language=C++ --from-code=UTF-8 --add-comments=TRANSLATORS: \
  --keyword= --keyword=tr --keyword=trn:1,2 --keyword=trf:1 --keyword=trc:1,2 --keyword=N_ \
  --keyword=add_option:3 --keyword=add_flag:3 --keyword=add_subcommand:2 --keyword=description:1 \
  --keyword=footer:1 --keyword=add_loan_option:3 \
  --flag=tr:1:no-c-format --flag=trn:1:no-c-format --flag=trn:2:no-c-format --flag=trf:1:no-c-format --flag=trc:1:no-c-format --flag=trc:2:no-c-format --flag=N_:1:no-c-format \
  --flag=add_option:3:no-c-format --flag=add_flag:3:no-c-format --flag=add_subcommand:2:no-c-format \
  --flag=description:1:no-c-format --flag=footer:1:no-c-format --flag=add_loan_option:3:no-c-format \
  --add-location=file --sort-by-file --no-wrap \
  --package-name=duvak --msgid-bugs-address="the duvak maintainers" --copyright-holder= \
  -o "$template" $sources
sed -i -e '1s/.*/# The texts of the duvak command that people read, to translate./' \
  -e '/^# FIRST AUTHOR/d' "$template"
if [ $# -eq 0 ]; then
  for po in po/*.po; do
    msgmerge --quiet --update --backup=none --no-wrap "$po" "$template"
  done
fi
