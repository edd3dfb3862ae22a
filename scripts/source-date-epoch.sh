# Sourced by the scripts that make the release: the settings under which the same
# source gives the same bytes, whoever builds it and wherever. SOURCE_DATE_EPOCH, the
# time stamped on every file and in the Windows programs, is the release's date in
# RELEASE unless it is set (dpkg-buildpackage sets it from debian/changelog's newest
# entry, which scripts/release-check.sh holds to the same date). Times are written in
# UTC, and new files and folders get their modes from umask 022 whoever's umask the
# builder has.

# palvorin_release TREE FIELD: the field (name, version or date) of TREE's RELEASE.
palvorin_release() {
  local value
  value=$(sed -n "s/^$2=//p" "$1/RELEASE" 2>/dev/null) || value=
  if [ -z "$value" ]; then
    echo "$1/RELEASE has no $2= line" >&2
    return 1
  fi
  printf '%s\n' "$value"
}

palvorin_reproducible() {
  local tree=$1 date
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    date=$(palvorin_release "$tree" date)
    SOURCE_DATE_EPOCH=$(date -u -d "$date" +%s)
  fi
  export SOURCE_DATE_EPOCH
  export TZ=UTC LC_ALL=C.UTF-8
  umask 022
}
