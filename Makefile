# The two commands of the README, and the benchmark.
.PHONY: run test deps
run:
	scripts/run.sh
test:
	scripts/test.sh
deps:
	scripts/install-deps.sh
