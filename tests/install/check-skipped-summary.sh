#!/bin/sh
# The summary of skipped tests that scripts/test ends with: each stage's skipped tests named
# under the reasons they give, each reason counted, from a report of ctest's own
# (--output-junit).
# Usage: check-skipped-summary.sh SOURCE_DIR
set -eu
report=$(mktemp)
trap 'rm -f "$report"' EXIT
cat >"$report" <<'REPORT'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="4" failures="0" disabled="0" skipped="3">
	<testcase name="A.Runs" classname="A.Runs" time="0.01" status="run">
		<system-out>[       OK ] A.Runs (0 ms)
</system-out>
	</testcase>
	<testcase name="e2e.window" classname="e2e.window" time="0.01" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>e2e: no Xvfb here
</system-out>
	</testcase>
	<testcase name="B.NeedsRoot" classname="B.NeedsRoot" time="0.01" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>/src/tests/b.cpp:10: Skipped
needs root, to act as two users
[  SKIPPED ] B.NeedsRoot (0 ms)
</system-out>
	</testcase>
	<testcase name="C.NeedsRootToo" classname="C.NeedsRootToo" time="0.01" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>/src/tests/c.cpp:20: Skipped
needs root, to act as two users
[  SKIPPED ] C.NeedsRootToo (0 ms)
</system-out>
	</testcase>
</testsuite>
REPORT
# The most common reason comes first, whatever the order the tests ran in.
got=$(python3 "$1/scripts/skipped" tests="$report" missing=/nonexistent)
expected='scripts/test: tests: 3 tests skipped:
  2 × needs root, to act as two users:
      B.NeedsRoot
      C.NeedsRootToo
  1 × e2e: no Xvfb here:
      e2e.window
scripts/test: 3 tests skipped in all, for the reasons above: what they check was not checked here'
[ "$got" = "$expected" ] || { printf 'got:\n%s\nexpected:\n%s\n' "$got" "$expected"; exit 1; }
[ -z "$(python3 "$1/scripts/skipped" tests=/nonexistent)" ] || { echo "a missing report"; exit 1; }
echo "skipped summary: as expected"
