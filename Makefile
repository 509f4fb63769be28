# The two entry points: `make run` installs, builds and starts Corvane;
# `make test` installs, builds and runs every test suite.
.PHONY: run test build deps

deps:
	scripts/install-deps

build: deps
	scripts/build

run: build
	scripts/run

test: build
	scripts/test
