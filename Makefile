# make run   — install what is missing, build, and start the app
# make test  — install what is missing, build, and run every test suite
# make bench — build and run the benchmarks
.PHONY: run test bench deps build

deps:
	@bash scripts/install-deps

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default

run: build
	./build/tavrin

test: build
	@bash scripts/run-tests

bench: build
	@bash scripts/run-bench
