# The two commands of the README, `make run` and `make test`, and `make bench` for the benchmark table.
.PHONY: run test bench build deps clean

deps:
	@scripts/install-deps

build: deps
	cmake --preset dev >/dev/null
	cmake --build --preset dev

run: build
	scripts/run-app

test: deps
	scripts/run-tests

bench: deps
	scripts/run-benches

clean:
	rm -rf build
