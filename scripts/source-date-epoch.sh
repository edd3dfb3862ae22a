# Sourced by the scripts that make the release: the settings under which the same
# commit gives the same bytes, whoever builds it and wherever. SOURCE_DATE_EPOCH, the
# time stamped on every file and in the Windows programs, is the last commit's unless
# it is set, or debian/changelog's newest entry's in a tree without git (as
# dpkg-buildpackage takes it). Times are written in UTC, and new files and folders get
# their modes from umask 022 whoever's umask the builder has.
palvorin_reproducible() {
  local tree=$1
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$tree" log -1 --format=%ct 2>/dev/null) ||
      SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$tree/debian/changelog" -STimestamp)
  fi
  export SOURCE_DATE_EPOCH
  export TZ=UTC LC_ALL=C.UTF-8
  umask 022
}
