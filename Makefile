# The two commands of the README, the packages, and the benchmark.
.PHONY: run test dist deps bench
run:
	scripts/run.sh
test:
	scripts/test.sh
# The Windows zip, the .deb and the tarball of sfdfix, with SHA256SUMS, in dist/.
dist:
	scripts/dist.sh
deps:
	scripts/install-deps.sh
# make bench [SIZE=1G] [RUNS=7]: release builds, its own fixture, medians side by side.
SIZE ?= 1G
RUNS ?= 7
bench:
	scripts/bench.sh "$(SIZE)" "$(RUNS)"
