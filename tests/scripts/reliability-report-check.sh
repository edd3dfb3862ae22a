#!/usr/bin/env bash
# The reliability report read from JUnit files as XML: attributes in any order,
# entities in a test's output, a figure counted once per test, a run whose file is
# missing, the kinds of test found by their names.
# Usage: reliability-report-check.sh WORK_FOLDER
set -euo pipefail
work=$1
report=$(cd "$(dirname "$0")/../.." && pwd)/scripts/reliability-report.py
rm -rf "$work" && mkdir -p "$work"

cat >"$work/first.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="4">
  <testcase status="run" time="0.1" name="Load.Many"><system-out>[figure] Load | jobs &amp; their &lt;files&gt; | 24
[figure] Load | a second figure of the same test, not counted | 9
</system-out></testcase>
  <testcase name="Model.Random" status="fail"><system-out>noise before
[figure] Model check | random sizes | 100
</system-out></testcase>
  <testcase
      name="Other.Skipped"
      status="notrun"><system-out>[figure] Bad input | a &quot;pipe&quot; | 1</system-out></testcase>
  <testcase name="Plain.Test" status="run"><system-out>no figure here</system-out></testcase>
</testsuite>
XML
cat >"$work/second.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite><testcase name="Load.Many" status="run"><system-out>[figure] Load | jobs &amp; their &lt;files&gt; | 24</system-out></testcase></testsuite>
XML

python3 "$report" "$work/report.md" "One=$work/first.xml" "Two=$work/second.xml" \
  "Three=$work/missing.xml"

expected='| Area | What was tried | Cases | One | Two | Three |
|---|---|---:|---|---|---|
| Model check | random sizes | 100 | **FAILED** (1 of 1) | – | not run |
| Load | jobs & their <files> | 24 | passed | passed | not run |
| Bad input | a "pipe" | 1 | skipped (1 of 1) | – | not run |'
actual=$(grep '^|' "$work/report.md")
if [ "$actual" != "$expected" ]; then
  echo "the table is:" >&2
  echo "$actual" >&2
  echo "expected:" >&2
  echo "$expected" >&2
  exit 1
fi
totals=$(grep '^- ' "$work/report.md")
expected_totals='- One: 4 tests, **1 failed**, 1 skipped
- Two: 1 tests, none failed
- Three: not run'
if [ "$totals" != "$expected_totals" ]; then
  echo "the totals are:" >&2
  echo "$totals" >&2
  exit 1
fi

# The tests that print no figure, found by their names: each a case of its kind, the
# kinds after the figures in their own order; a test with a figure counted by it alone.
cat >"$work/kinds.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite>
  <testcase name="EachName/DeviceNameTest.RefusedAtItsOpenUnlessItIsTheNullDevice/0" status="run"/>
  <testcase name="EachName/DeviceNameTest.RefusedAtItsOpenUnlessItIsTheNullDevice/1" status="run"/>
  <testcase name="WineCrash.XfsAfterTheSuccessLineAndMidCopy" status="notrun"/>
  <testcase name="Disk/DiskTruthTest.StatusLineAndDiskAgree/3" status="fail"/>
  <testcase name="Load.KillMidCopy" status="run"><system-out>[figure] Load | kills | 5</system-out></testcase>
  <testcase name="Plain.Test" status="run"/>
</testsuite>
XML
python3 "$report" "$work/kinds.md" "One=$work/kinds.xml"
expected='| Area | What was tried | Cases | One |
|---|---|---:|---|
| Load | kills | 5 | passed |
| Crash | a small XFS shut down without its journal, as a power cut would, under a repair and in the middle of a batch | 1 | skipped (1 of 1) |
| File system | errors injected at exact calls: the status, the line and the disk agree | 1 | **FAILED** (1 of 1) |
| Device | names and paths that are devices, and a target that is no file | 2 | passed |'
actual=$(grep '^|' "$work/kinds.md")
if [ "$actual" != "$expected" ]; then
  echo "the table of kinds is:" >&2
  echo "$actual" >&2
  echo "expected:" >&2
  echo "$expected" >&2
  exit 1
fi
echo "the report reads the JUnit files as XML"
