#!/bin/sh
# The catalog template, po/quivo.pot, made by xgettext from the code: every
# text handed to one of quivo's translating calls, or marked with N_(), with
# the comments written for translators beside it ("TRANSLATORS:").
#   po/make-pot.sh           writes po/quivo.pot
#   po/make-pot.sh --check   writes nothing; fails when po/quivo.pot is not
#                            what the code says
# A new or changed text also goes into every .po file (msgmerge --update).
set -eu
cd "$(dirname "$0")/.."
made=$(mktemp)
files=$(mktemp)
trap 'rm -f "$made" "$files"' EXIT
# Sorted, and without the places of the texts: the template changes only
# when a text or its comment does.
find src -name '*.cpp' -o -name '*.h' | LC_ALL=C sort >"$files"
{
  printf '%s\n' \
    "# The words of quivo's message box and quivo's own lines." \
    "# This file is distributed under the same licence as quivo." \
    "# Made by po/make-pot.sh from the code: not to be edited by hand." \
    'msgid ""' 'msgstr ""' \
    '"Project-Id-Version: quivo\n"' \
    '"Language: \n"' \
    '"MIME-Version: 1.0\n"' \
    '"Content-Type: text/plain; charset=UTF-8\n"' \
    '"Content-Transfer-Encoding: 8bit\n"' ''
  # The translating calls: box::OwnLine and platform::OwnText, the
  # description's words (ownText, Line) and N_.
  LC_ALL=C.UTF-8 xgettext --language=C++ --from-code=UTF-8 --omit-header --no-location \
    --no-wrap --add-comments=TRANSLATORS: --keyword= --keyword=N_ --keyword=OwnLine:1 \
    --keyword=OwnText:1 --keyword=ownText:1 --keyword=Line:2 --files-from="$files" -o -
} >"$made"
if [ "${1-}" = --check ]; then
  if ! cmp -s "$made" po/quivo.pot; then
    echo "po/quivo.pot is not what the code says; po/make-pot.sh makes it:" >&2
    diff -u po/quivo.pot "$made" >&2 || true
    exit 1
  fi
else
  cp "$made" po/quivo.pot
fi
