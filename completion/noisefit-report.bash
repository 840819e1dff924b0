# bash completion for noisefit-report                     -*- shell-script -*-
#
# Completes the long options, file names after the options that name a file
# and for the measurement file, and nothing after the options that take a
# number. The tests check these lists against `noisefit-report --help`.

_noisefit_report() {
  local options="--circle --nf --json --touchstone --freq --merge-s2p --output
    --replace-noise --input-network --receiver --dut --output-network --tuner --enr --t-ambient
    --source-gamma --sigma-y --sigma-enr
    --sigma-t-ambient --svg --at --plot --force --strict
    --sigma-nf --sigma-gamma --monte-carlo --seed --reject-outliers --physical --plan
    --device --max-gamma --candidates --points --help --version"
  # Options whose value (the next argument, or after "=") is a number or
  # MAG@ANG, which have no completion, and those whose value is a file name.
  local value_options=" --circle --nf --freq --at --sigma-nf --sigma-gamma --monte-carlo --seed "
  value_options+="--device --max-gamma --points --t-ambient --source-gamma --sigma-y --sigma-enr "
  value_options+="--sigma-t-ambient "
  local file_options=" --merge-s2p --output --input-network --receiver --dut --output-network
    --tuner --enr --svg --plot --candidates "

  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--svg=ch" arrives as the words "--svg" "=" "ch"; "--svg=" as "--svg" "=".
  if [[ $cur == "=" && $prev == --* ]]; then
    cur=""
  elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi

  COMPREPLY=()
  if [[ $value_options == *" $prev "* ]]; then
    return 0
  fi
  if [[ $file_options != *" $prev "* && $cur == -* ]]; then
    # Options only before a "--" that ends them.
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
      [[ ${COMP_WORDS[i]} == "--" ]] && break
    done
    if ((i == COMP_CWORD)); then
      local IFS=$' \t\n'
      # shellcheck disable=SC2207
      COMPREPLY=($(compgen -W "$options" -- "$cur"))
      return 0
    fi
  fi
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  # shellcheck disable=SC2207
  COMPREPLY=($(compgen -f -- "$cur"))
  return 0
}
complete -F _noisefit_report noisefit-report
