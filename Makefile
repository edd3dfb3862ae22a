# The two commands of the README, and the benchmark.
.PHONY: run test deps bench
run:
	scripts/run.sh
test:
	scripts/test.sh
deps:
	scripts/install-deps.sh
# make bench [SIZE=1G] [RUNS=7]: release builds, its own fixture, medians side by side.
SIZE ?= 1G
RUNS ?= 7
bench:
	scripts/bench.sh "$(SIZE)" "$(RUNS)"
