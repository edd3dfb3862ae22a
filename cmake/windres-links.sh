#!/usr/bin/env bash
# Runs windres (the first argument) on the rest of its command line, with each
# include folder and the source's folder given as a link of a plain name in a temporary
# folder. windres hands its preprocessor one command line through the shell, with
# those paths barely escaped: a quote, an & or a bracket in the tree's path would
# split it or end it.
set -euo pipefail
windres=$1
shift
links=$(mktemp -d)
trap 'rm -rf "$links"' EXIT
args=()
n=0
link() { # PATH: $linked, a plain name for PATH, in $links
  n=$((n + 1))
  linked=$links/$n
  ln -s "$(realpath "$1")" "$linked"
}
while [ $# -gt 0 ]; do
  case $1 in
    -I | --include-dir)
      link "$2"
      args+=("$1" "$linked")
      shift
      ;;
    -I?*)
      link "${1#-I}"
      args+=("-I$linked")
      ;;
    *.rc)
      link "$(dirname "$1")"
      args+=("$linked/${1##*/}")
      ;;
    *) args+=("$1") ;;
  esac
  shift
done
"$windres" "${args[@]}"
