# The commands of the README. Each installs what is missing first, and only what it
# needs (the lists of scripts/install-deps.sh).
.PHONY: run test package build deps clean

APP := build/app/varnalo-kesh

# In CI (CI=true) every warning is an error.
WERROR := $(if $(filter true,$(CI)),ON,OFF)

# A machine without a display gets a virtual one for the screenshot of `make run`.
NODISPLAY := $(if $(DISPLAY)$(WAYLAND_DISPLAY),,display)

# The first configure of a build that only runs or packages leaves the tests out (they
# need GoogleTest); a build configured with them keeps them.
CONFIGURE := cmake --preset default -DVK_WERROR=$(WERROR)
FIRST := $(if $(wildcard build/CMakeCache.txt),,-DBUILD_TESTING=OFF)

# Everything that building, running, testing and packaging need.
deps:
	@scripts/install-deps.sh

# The program, its tools, codecs and images, then the program itself.
run:
	@scripts/install-deps.sh build run $(NODISPLAY)
	@$(CONFIGURE) $(FIRST) >/dev/null
	@cmake --build --preset default --target vk_app_folder
	@scripts/run.sh $(APP)

# Everything: the program, the tests, the benchmarks, the package's files.
build: deps
	@$(CONFIGURE) -DBUILD_TESTING=ON >/dev/null
	@cmake --build --preset default

test: build
	@ctest --preset default

# The Debian package, build/varnalo-kesh_<version>_<arch>.deb.
package:
	@scripts/install-deps.sh build run package
	@$(CONFIGURE) $(FIRST) >/dev/null
	@cmake --build --preset default --target package

clean:
	rm -rf build build-asan build-tsan
