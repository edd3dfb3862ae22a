#!/usr/bin/env bash
# scripts/install-deps.sh against a dpkg of our own: a package dpkg has configured is
# present whatever its triggers are doing, and nothing is installed then; a package
# not installed, or only unpacked, is named and installed. apt-get and dpkg are stand-ins
# that log what they are asked, so the check touches no package of this machine.
# Usage: install-deps-check.sh SCRIPT FOLDER
set -euo pipefail
script=$(realpath "$1")
work=$2

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work/bin"
# dpkg-query -W -f='${Status}' PACKAGE: the status the case gives the package named
# in STATUS_OF (package=status), "install ok installed" for every other one.
cat >"$work/bin/dpkg-query" <<'QUERY'
#!/usr/bin/env bash
package=${!#}
if [ "$package" = "${STATUS_OF%%=*}" ]; then
  [ -n "${STATUS_OF#*=}" ] || { echo "dpkg-query: no packages found matching $package" >&2; exit 1; }
  printf '%s' "${STATUS_OF#*=}"
else
  printf 'install ok installed'
fi
QUERY
cat >"$work/bin/apt-get" <<'APT'
#!/usr/bin/env bash
echo "apt-get $*" >>"$APT_LOG"
APT
printf '#!/usr/bin/env bash\necho i386\n' >"$work/bin/dpkg"
printf '#!/usr/bin/env bash\n"$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

# status of googletest | installed (yes or no)
cases=(
  "install ok installed|yes"
  "install ok triggers-pending|yes"
  "install ok triggers-awaiting|yes"
  "hold ok installed|yes"
  "install ok unpacked|no"
  "install ok half-configured|no"
  "deinstall ok config-files|no"
  "|no"
)
for case in "${cases[@]}"; do
  status=${case%|*} present=${case#*|}
  log=$work/apt.log
  rm -f "$log"
  # In a locale that is always there: the output checked is the script's, not a shell's
  # warning about a locale of the environment that is not installed.
  output=$(env -u PALVORIN_DEPS_INSTALLED LC_ALL=C.UTF-8 PATH="$work/bin:$PATH" \
    STATUS_OF="googletest=$status" APT_LOG=$log "$script" 2>&1) ||
    fail "with googletest '$status' the script failed: $output"
  if [ "$present" = yes ]; then
    [ ! -e "$log" ] || fail "with googletest '$status' the script ran $(cat "$log")"
    [ -z "$output" ] || fail "with googletest '$status' the script said: $output"
  else
    grep -q 'install .*\bgoogletest\b' "$log" 2>/dev/null ||
      fail "with googletest '$status' the script did not install it"
    grep -qx 'Missing: googletest' <<<"$output" ||
      fail "with googletest '$status' the script did not name it missing: $output"
  fi
done
# Inside the test suite's make dist it installs nothing, whatever is missing.
rm -f "$work/apt.log"
output=$(PALVORIN_DEPS_INSTALLED=1 PATH="$work/bin:$PATH" STATUS_OF="googletest=" \
  APT_LOG=$work/apt.log "$script" 2>&1) || fail "with PALVORIN_DEPS_INSTALLED the script failed: $output"
[ ! -e "$work/apt.log" ] || fail "with PALVORIN_DEPS_INSTALLED the script ran $(cat "$work/apt.log")"
echo "install-deps.sh installs only what is missing, in ${#cases[@]} states"
