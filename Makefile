# The two commands of the README, the packages, and the benchmark.
.PHONY: run test dist dist-check deps bench soak docs
run:
	scripts/run.sh
test:
	scripts/test.sh
# The Windows zip, the .deb and the tarball of sfdfix, with SHA256SUMS, in dist/.
dist:
	scripts/dist.sh
# make dist twice, in other folders, umasks and time zones: the same bytes, or a report.
dist-check:
	scripts/dist-check.sh
deps:
	scripts/install-deps.sh
# docs/reliability.md from the report the last make test wrote into build/.
docs:
	scripts/docs.sh
# make bench [SIZE=1G] [RUNS=7]: release builds, its own fixture, medians side by side.
SIZE ?= 1G
RUNS ?= 7
bench:
	scripts/bench.sh "$(SIZE)" "$(RUNS)"
# make soak [MINUTES=10] [SOAK="batch close"] [LOOPS=5]: the Windows build under Wine for
# the minutes given: sfdfix.exe --batch --jobs 24 in LOOPS loops at once, every target
# checked, then the window closed while its jobs copy. No part of make test.
MINUTES ?= 10
SOAK ?= batch close
LOOPS ?= 5
soak:
	scripts/soak.sh "$(MINUTES)" "$(SOAK)" "$(LOOPS)"
