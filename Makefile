# make run   — install what is missing, build, and start the app
# make test  — install what is missing, build with the test probe, and run every test suite
# make bench — build with the test probe (the page benchmark reads it) and run the benchmarks
#
# Both share build/: the test preset differs only in TAVRIN_TEST_PROBE, a definition of the
# desktop program alone, so switching between run and test recompiles one file.
.PHONY: run test bench deps build build-test

deps:
	@bash scripts/install-deps

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default

build-test: deps
	@cmake --preset test >/dev/null
	@cmake --build --preset test

run: build
	./build/tavrin

test: build-test
	@bash scripts/run-tests

bench: build-test
	@bash scripts/run-bench
