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

# The Markdown section of a command: "## cmd" up to the next "## ", or, for
# a command described in a guide of several, the "## " section that shows
# how to type it ("trinket-cli cmd ..." at the start of a line).
doc_section() {
  local command="$1" text
  text=$(awk -v c="## $command" '$0 == c { on = 1; next } on && /^## / { exit } on' "$doc")
  if [ -z "$text" ]; then
    text=$(awk -v c="trinket-cli $command " '/^## / { if (found) exit; section = ""; on = 1 }
                                            on { section = section $0 "\n" }
                                            index($0, c) == 1 { found = 1 }
                                            END { if (found) printf "%s", section }' "$doc")
  fi
  printf '%s\n' "$text"
}

# The manual page's part for a command: its .SS headings and what follows
# them up to another command's, or the .SS section that shows how to type it.
page_section() {
  local name="trinket\\\\-cli $1" text
  text=$(awk -v n="$name" '/^\.SS / { on = index($0, "\"" n) == 5 } on' "$cli_page")
  if [ -z "$text" ]; then
    text=$(awk -v c="trinket\\\\-cli $1 " '/^\.SS / { if (found) exit; section = "" }
                                     { section = section $0 "\n" }
                                     index($0, c) == 1 { found = 1 }
                                     END { if (found) printf "%s", section }' "$cli_page")
  fi
  printf '%s\n' "$text"
}

check_command() {
  local command="$1" sub="${2:-}" help
  local words=("$command")
  [ -n "$sub" ] && words+=("$sub")
  help=$("$cli" "${words[@]}" --help) || { fail "trinket-cli ${words[*]} --help failed"; return; }
  local text page
  text=$(doc_section "$command")
  page=$(page_section "$command")
  [ -n "${text//[[:space:]]/}" ] || fail "docs/cli.md has no section for $command"
  [ -n "${page//[[:space:]]/}" ] || fail "the manual page has no section for $command"
  if [ -n "$sub" ]; then
    grep -qE "^(### $sub\$|trinket-cli $command $sub )" <<<"$text" || fail "docs/cli.md does not describe $command $sub"
  fi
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

# The usual sections, in the usual order.
for page in "$cli_page" "$editor_page"; do
  sections=$(grep -E '^\.SH ' "$page" | sed 's/^\.SH //; s/"//g' | tr '\n' ',')
  case "$page" in
    "$cli_page") want="NAME,SYNOPSIS,DESCRIPTION,COMMANDS,OPTIONS,EXIT STATUS,ENVIRONMENT,FILES,EXAMPLES,SEE ALSO," ;;
    *) want="NAME,SYNOPSIS,DESCRIPTION,OPTIONS,EXIT STATUS,ENVIRONMENT,FILES,EXAMPLES,SEE ALSO," ;;
  esac
  [ "$sections" = "$want" ] || fail "$(basename "$page") has the sections $sections, not $want"
done
# Every usage line of every command's --help is in the synopsis.
synopsis=$(awk '/^\.SH SYNOPSIS/ { on = 1; next } /^\.SH / { on = 0 } on' "$cli_page" | sed 's/\\-/-/g')
for command in $commands; do
  help=$("$cli" "$command" --help)
  if grep -q '^Options:' <<<"$help"; then
    calls=("$command")
  else  # a command of sub-commands: their usage lines
    calls=()
    for sub in $(grep -oE "(trinket-cli $command |^  )[a-z]+ " <<<"$help" | awk '{ print $NF }' | sort -u); do
      calls+=("$command $sub")
    done
  fi
  for call in "${calls[@]}"; do
    # shellcheck disable=SC2086
    while IFS= read -r usage; do
      [ -n "$usage" ] || continue
      grep -qxF -- "$usage" <<<"$synopsis" || fail "the synopsis lacks '$usage'"
    done < <("$cli" $call --help | sed -nE 's/^(Usage: |       )(trinket-cli .*)$/\2/p')
  done
done

for page in "$cli_page" "$editor_page"; do
  # man runs tbl first: the first line of a page with tables asks for it.
  warnings=$(LC_ALL=C.UTF-8 groff -t -man -ww -z -Tutf8 "$page" 2>&1)
  [ -z "$warnings" ] || fail "groff on $(basename "$page"): $warnings"
done

[ $failures -eq 0 ] && echo "manual: all checks passed"
exit $((failures > 0))
