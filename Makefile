# The two commands of the README. Both install what is missing first.
.PHONY: run test build deps clean

APP := build/app/varnalo-kesh

deps:
	@scripts/install-deps.sh

# In CI (CI=true) every warning is an error.
WERROR := $(if $(filter true,$(CI)),ON,OFF)

build: deps
	@cmake --preset default -DVK_WERROR=$(WERROR) >/dev/null
	@cmake --build --preset default

run: build
	@scripts/run.sh $(APP)

test: build
	@ctest --preset default

clean:
	rm -rf build build-asan build-tsan
