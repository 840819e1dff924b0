#!/usr/bin/env bash
# Checks the manual pages and the bash completion against the options a
# program names in its --help text, read from the program when the test runs:
#
#   check-options.sh warnings PAGE          `man --warnings -l PAGE` is silent
#   check-options.sh man PROGRAM PAGE       PAGE's OPTIONS section lists exactly
#                                           the options of `PROGRAM --help`, each
#                                           with the same argument, and PAGE
#                                           mentions no other option
#   check-options.sh completion PROGRAM SCRIPT
#                                           SCRIPT completes exactly those
#                                           options, nothing after an option
#                                           that takes a number and file names
#                                           after one that takes a file
set -uo pipefail

failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# Compares two sorted lists; prints what only one side has.
same_lists() { # what, left name, left list, right name, right list
  local only_left only_right
  only_left=$(comm -23 <(printf '%s\n' "$3") <(printf '%s\n' "$5") | sed '/^$/d')
  only_right=$(comm -13 <(printf '%s\n' "$3") <(printf '%s\n' "$5") | sed '/^$/d')
  if [ -n "$only_left$only_right" ]; then
    fail "$1 differ"
    [ -n "$only_left" ] && printf '  only in %s:\n%s\n' "$2" "$(sed 's/^/    /' <<<"$only_left")" >&2
    [ -n "$only_right" ] && printf '  only in %s:\n%s\n' "$4" "$(sed 's/^/    /' <<<"$only_right")" >&2
    return 1
  fi
  return 0
}

# One option signature per line from a usage text on standard input: the lines
# that start (after indentation) with "-", up to the gap of two or more
# blanks before the description; "--name=ARG" is read as "--name ARG". A
# signature naming several options ("-c, --circle NF") gives a line per name,
# each with the argument.
option_signatures() {
  awk '
    /^[ \t]+-/ {
      line = $0
      sub(/^[ \t]+/, "", line)
      sub(/(  |\t).*$/, "", line)
      gsub(/=/, " ", line)
      gsub(/,/, " ", line)
      n = split(line, word, " ")
      names = ""; arg = ""
      for (i = 1; i <= n; i++) {
        if (word[i] ~ /^-/) names = names " " word[i]
        else arg = arg " " word[i]
      }
      m = split(names, name, " ")
      for (i = 1; i <= m; i++) print name[i] arg
    }' | sort -u
}

help_signatures() { # program
  local text
  if ! text=$("$1" --help); then
    fail "$1 --help did not succeed"
    return 1
  fi
  option_signatures <<<"$text"
}

# Renders roff text (standard input) as plain ASCII text, one long line per
# paragraph and without hyphenation, so that no option name is broken.
render() {
  groff -man -Tascii -P-cbou -rLL=2000n -rHY=0 2>/dev/null
}

# The tags of the .TP entries of the OPTIONS section of a page, rendered.
man_option_signatures() { # page
  {
    printf '.TH CHECK 1\n.nf\n'
    awk '
      /^\.SH/ { in_options = ($0 ~ /^\.SH +"?OPTIONS"?[ \t]*$/); next }
      in_options && tag { print; tag = 0; next }
      in_options && /^\.TP/ { tag = 1 }' "$1"
  } | render | sed -n 's/^[ \t]*\(-.*\)$/\1/p' | sed 's/[ \t]*$//' | option_signatures_from_tags
}

# A tag line is the signature itself ("--circle NF").
option_signatures_from_tags() {
  sed 's/^/  /; s/$/  ./' | option_signatures
}

check_warnings() { # page
  local page=$1 width errors
  [ -r "$page" ] || { fail "$page cannot be read"; return; }
  for width in 80 60; do
    if ! errors=$(MANWIDTH=$width man --warnings -l "$page" 2>&1 >/dev/null) || [ -n "$errors" ]; then
      fail "man --warnings -l $page (MANWIDTH=$width):"
      printf '%s\n' "$errors" >&2
    fi
  done
}

check_man() { # program page
  local program=$1 page=$2 help man mentioned help_names
  help=$(help_signatures "$program") || return
  [ -n "$help" ] || { fail "$program --help names no option"; return; }
  man=$(man_option_signatures "$page")
  same_lists "the options of $program --help and of the OPTIONS section of $page" \
    "--help" "$help" "$page" "$man"
  # Every option the page mentions anywhere is one the program has.
  help_names=$(cut -d' ' -f1 <<<"$help" | sort -u)
  mentioned=$(render <"$page" | grep -oE '(^|[^A-Za-z0-9-])--[a-z][a-z0-9-]*' |
    sed 's/^[^-]*//; s/-*$//' | sort -u)
  local unknown
  unknown=$(comm -13 <(printf '%s\n' "$help_names") <(printf '%s\n' "$mentioned") | sed '/^$/d')
  [ -z "$unknown" ] || fail "$page mentions options $program does not have: $(tr '\n' ' ' <<<"$unknown")"
}

# Which options take a file name (the others with an argument take a value
# that has no completion). A new option with an argument must be added here
# or not, and to the completion script alike.
readonly FILE_OPTIONS="--merge-s2p --output --input-network --receiver --dut --output-network --tuner --enr --svg --plot --candidates"

# The completion's answer for a command line whose last word is being
# completed, one reply per line, sorted. Runs in the current folder.
complete_line() { # script words...
  local script=$1
  shift
  bash --norc --noprofile -c '
    source "$1" || exit 1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    _noisefit_report noisefit-report "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' check "$script" noisefit-report "$@" | sed '/^$/d' | sort
}

expect_completion() { # expected (lines), script, words...
  local expected=$1 got
  shift
  got=$(complete_line "$@")
  local script=$1
  shift
  if [ "$got" != "$(printf '%s\n' "$expected" | sed '/^$/d' | sort)" ]; then
    fail "completing 'noisefit-report $*' (last word being completed)"
    printf '  expected:\n%s\n  got:\n%s\n' "$(sed 's/^/    /' <<<"$expected")" \
      "$(sed 's/^/    /' <<<"$got")" >&2
  fi
}

check_completion() { # program script
  local program script help names
  if ! program=$(realpath -- "$1") || ! script=$(realpath -- "$2"); then
    fail "$1 or $2 not found"
    return
  fi
  help=$(help_signatures "$program") || return
  [ -n "$help" ] || { fail "$program --help names no option"; return; }
  names=$(cut -d' ' -f1 <<<"$help" | sort -u)

  local registered
  registered=$(bash --norc --noprofile -c 'source "$1" && complete -p noisefit-report' check "$script")
  [[ $registered == *"-F _noisefit_report"*"noisefit-report" ]] ||
    fail "$script does not register _noisefit_report for noisefit-report: $registered"

  local dir
  dir=$(mktemp -d) || { fail "mktemp"; return; }
  trap 'rm -rf "$dir"' RETURN
  (
    cd "$dir" || exit 1
    mkdir sub
    : >m7.txt
    : >amp.s2p
    : >-odd.dat
  )
  local files=$'-odd.dat\namp.s2p\nm7.txt\nsub'
  pushd "$dir" >/dev/null || return

  # Option names: all of them, and those with a prefix.
  expect_completion "$names" "$script" "-"
  expect_completion "$(grep -- '^--s' <<<"$names")" "$script" "--s"
  expect_completion "$(grep -- '^--m' <<<"$names")" "$script" m7.txt "--m"

  # After each option: a file name, nothing, or again options and files.
  local name arg
  while read -r name arg; do
    if [ -z "$arg" ]; then
      expect_completion "$files" "$script" "$name" ""
      expect_completion "$(grep -- '^--j' <<<"$names")" "$script" "$name" "--j"
    elif [[ " $FILE_OPTIONS " == *" $name "* ]]; then
      expect_completion "$files" "$script" "$name" ""
      expect_completion "amp.s2p" "$script" m7.txt "$name" "a"
      expect_completion "amp.s2p" "$script" "$name" "=" "a"
      expect_completion "$files" "$script" "$name" "="
    else
      expect_completion "" "$script" "$name" ""
      expect_completion "" "$script" "$name" "1"
      expect_completion "" "$script" "$name" "="
      expect_completion "" "$script" "$name" "=" "0"
    fi
  done <<<"$help"
  for name in $FILE_OPTIONS; do
    grep -q -- "^$name [^ ]" <<<"$help" || fail "$name is listed as taking a file but --help gives it no argument"
  done

  # The measurement file, and file names only after "--".
  expect_completion "$files" "$script" ""
  expect_completion "m7.txt" "$script" --json "m"
  expect_completion "-odd.dat" "$script" --json -- "-"
  popd >/dev/null || return
}

usage() {
  echo "usage: $0 warnings PAGE | man PROGRAM PAGE | completion PROGRAM SCRIPT" >&2
  exit 2
}
case "${1:-}:$#" in
  warnings:2) check_warnings "$2" ;;
  man:3) check_man "$2" "$3" ;;
  completion:3) check_completion "$2" "$3" ;;
  *) usage ;;
esac
if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "ok"
