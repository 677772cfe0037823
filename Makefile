# The two commands of the README, `make run` and `make test`, and `make bench` for the benchmark table;
# `make install` (PREFIX, /usr/local unless given; DESTDIR honoured) and `make deb` (build/dev/deb/kevra_*.deb).
.PHONY: run test bench build deps clean install deb

PREFIX ?= /usr/local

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

install: build
	DESTDIR="$(DESTDIR)" cmake --install build/dev --prefix "$(PREFIX)"

deb: build
	cpack --config build/dev/CPackConfig.cmake
	@ls build/dev/deb/kevra_*.deb

clean:
	rm -rf build
