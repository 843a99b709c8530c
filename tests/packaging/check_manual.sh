#!/usr/bin/env bash
# The manual against the programs: every command that `trinket-cli --help`
# lists, and every option of every command's own --help, is described in
# docs/cli.md (in that command's section) and in the manual page written
# from it; every option of `trinket --help` is in trinket.1; and groff reads
# both pages without a warning.
# Usage: check_manual.sh <trinket-cli> <trinket> <docs/cli.md> <trinket-cli.1> <trinket.1>
set -u
cli="$1"
editor="$2"
doc="$3"
cli_page="$4"
editor_page="$5"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The options a --help text lists, one a line: "--long", or "-s|--long" for
# one with a short name too, which may be described by either name.
options_of() {
  grep -oE '^ +(-[a-zA-Z], )?--[a-z][a-z-]*' | sed -E 's/^ +//; s/, /|/' | grep -vE -- '(^|\|)--help$' | sort -u
}
# Whether the text on stdin mentions one of the names of `option`, written
# as Markdown writes it or, with `roff`, as roff does.
mentions() {
  local option="$1" roff="${2:-}" text name
  text=$(cat)
  IFS='|' read -ra names <<<"$option"
  for name in "${names[@]}"; do
    [ -n "$roff" ] && name="${name//-/\\\\-}"
    grep -qE -- "$name([^a-z-]|$)" <<<"$text" && return 0
  done
  return 1
}

# The Markdown section of a command: from "## cmd" (or "### sub" inside it)
# to the next heading of the same level or above.
doc_section() {
  local command="$1" sub="${2:-}"
  awk -v c="## $command" '$0 == c { on = 1; next } on && /^## / { exit } on' "$doc" |
    if [ -n "$sub" ]; then awk -v s="### $sub" '$0 == s { on = 1; next } on && /^##/ { exit } on'; else cat; fi
}

# The manual page's part for a command: its .SS headings and what follows
# them, up to a heading of another command.
page_section() {
  local name="trinket\\\\-cli $1"
  awk -v n="$name" '/^\.SS / { on = index($0, "\"" n) == 5 } on' "$cli_page"
}

check_command() {
  local command="$1" sub="${2:-}" help
  local words=("$command")
  [ -n "$sub" ] && words+=("$sub")
  help=$("$cli" "${words[@]}" --help) || { fail "trinket-cli ${words[*]} --help failed"; return; }
  local text page
  text=$(doc_section "$command" "$sub")
  page=$(page_section "${words[*]}")
  [ -n "$text" ] || fail "docs/cli.md has no section for ${words[*]}"
  [ -n "$page" ] || fail "the manual page has no section for ${words[*]}"
  for option in $(options_of <<<"$help"); do
    mentions "$option" <<<"$text" || fail "docs/cli.md does not describe ${words[*]} $option"
    mentions "$option" roff <<<"$page" || fail "the manual page does not describe ${words[*]} $option"
  done
}

commands=$("$cli" --help | awk '/^Commands:/ { on = 1; next } on && NF == 0 { exit } on { print $1 }')
[ -n "$commands" ] || fail "trinket-cli --help lists no commands"
for command in $commands; do
  help=$("$cli" "$command" --help)
  if grep -q '^Options:' <<<"$help"; then
    check_command "$command"
  else
    # A command of sub-commands: each named in its help after the command.
    subs=$(grep -oE "(trinket-cli $command |^  )[a-z]+ " <<<"$help" | awk '{ print $NF }' | sort -u)
    [ -n "$subs" ] || fail "trinket-cli $command --help names no sub-commands"
    for sub in $subs; do check_command "$command" "$sub"; done
  fi
done

editor_help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$editor" --help)
for option in $(options_of <<<"$editor_help"); do
  mentions "$option" roff <"$editor_page" || fail "trinket.1 does not describe $option"
done
grep -q '^\.SH EXAMPLES' "$editor_page" || fail "trinket.1 has no examples"

for page in "$cli_page" "$editor_page"; do
  warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 "$page" 2>&1)
  [ -z "$warnings" ] || fail "groff on $(basename "$page"): $warnings"
done

[ $failures -eq 0 ] && echo "manual: all checks passed"
exit $((failures > 0))
