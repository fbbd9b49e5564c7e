# The commands of the README. Each installs what is missing first.
.PHONY: run test package build deps clean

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

# The Debian package, build/varnalo-kesh_<version>_<arch>.deb.
package: build
	@cmake --build --preset default --target package

clean:
	rm -rf build build-asan build-tsan
