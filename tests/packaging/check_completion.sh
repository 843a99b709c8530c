#!/usr/bin/env bash
# Bash's completion of trinket-cli, as a user's shell runs it: the
# completion file is sourced and its function called on partial command
# lines in a scratch folder of files of every kind; what it offers must be
# what each line of the table says.
# Usage: check_completion.sh <trinket-cli.bash-completion> <trinket-cli>
set -u
completion="$(realpath "$1")"
cli="$(realpath "$2")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/files"
ln -s "$cli" "$work/bin/trinket-cli"
export PATH="$work/bin:$PATH"
cd "$work/files" || exit 1
touch game.nes GAME2.NES level12.tmx level12.tmj level12.png fix.ips fix.bps notes.txt
mkdir tree art

# shellcheck disable=SC1090
source "$completion"
failures=0
# expect "LINE" "OFFERS": LINE is typed up to the cursor (a trailing space
# starts a new word); OFFERS the words offered, sorted, space-separated.
expect() {
  local line="$1" want="$2"
  read -ra COMP_WORDS <<<"$line"
  [[ "$line" == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$line"
  COMP_POINT=${#line}
  COMPREPLY=()
  _trinket_cli
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//')
  if [[ "$got" != "$want" ]]; then
    echo "FAIL: '$line' offers '$got', not '$want'"
    failures=$((failures + 1))
  fi
}

commands=$(trinket-cli --help | awk '/^Commands:/ { on = 1; next } on && NF == 0 { exit } on { print $1 }' | sort | tr '\n' ' ')
expect "trinket-cli " "--help --version ${commands% }"
expect "trinket-cli ren" "render"
expect "trinket-cli patch " "--help apply create info"
expect "trinket-cli graphics i" "import"
expect "trinket-cli render --le" "--level"
expect "trinket-cli render game.nes --level 6" "6 60 61 62 63 64"
expect "trinket-cli check game.nes --level a" "all"
expect "trinket-cli render " "GAME2.NES art game.nes tree"
expect "trinket-cli diff game.nes " "GAME2.NES art game.nes tree"
expect "trinket-cli import game.nes --level 12 lev" "level12.tmj level12.tmx"
expect "trinket-cli import --level 12 game.nes lev" "level12.tmj level12.tmx"
expect "trinket-cli patch apply game.nes " "art fix.bps fix.ips tree"
expect "trinket-cli patch create game.nes game.nes --format " "bps ips"
expect "trinket-cli build " "art tree"
expect "trinket-cli build tree --base " "GAME2.NES art game.nes tree"
expect "trinket-cli build tree --patch f" "fix.bps fix.ips"
expect "trinket-cli graphics import game.nes " "art tree"
expect "trinket-cli export game.nes --encoding z" "zlib zstd"
expect "trinket-cli info game.nes --j" "--json"
expect "trinket-cli patch info --a" "--all"

[ $failures -eq 0 ] && echo "completion: all checks passed"
exit $((failures > 0))
