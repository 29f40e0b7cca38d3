# bash completion for aacprobe
_aacprobe() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    --artwork | --dump | --export-index | --import-index | --plugin)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --seek)
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "--json --frames --tags --samples --seek --scan --artwork --dump
      --export-index --import-index --plugin --quiet -q --version --help -h" -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _aacprobe aacprobe
