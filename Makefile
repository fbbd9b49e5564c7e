# The two commands of the README. Both install what is missing first.
.PHONY: run test build deps clean

APP := build/app/varnalo-kesh

deps:
	@scripts/install-deps.sh

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default

run: build
	@scripts/run.sh $(APP)

test: build
	@ctest --preset default

clean:
	rm -rf build
