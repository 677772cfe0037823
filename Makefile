# The two commands of the README: `make run` and `make test`.
.PHONY: run test build deps clean

deps:
	@scripts/install-deps

build: deps
	cmake --preset dev >/dev/null
	cmake --build --preset dev

run: build
	scripts/run-app

test: deps
	scripts/run-tests

clean:
	rm -rf build
