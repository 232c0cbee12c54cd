# SPDX-License-Identifier: MIT
# Front door over CMake: `make` installs what is missing, builds a release
# binary and shows it working; `make test` runs every test.
#   make install [PREFIX=/usr/local] [DESTDIR=]   installs vok, its manual page, the README
#   make uninstall [DESTDIR=]                     removes what the last install put in place
#   make package [VOK_MAINTAINER='Name <mail>']   builds build/vok_<version>_<arch>.deb
BUILD ?= build
PREFIX ?= /usr/local
DESTDIR ?=
CONFIGURE = $(if $(VOK_MAINTAINER),"-DVOK_MAINTAINER=$(VOK_MAINTAINER)")

SANITIZE_BUILD ?= build-sanitize

.PHONY: all deps build demo test test-sanitize test-slow install uninstall package bench \
        bench-transform clean

all: demo

deps:
	@sh scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CONFIGURE)
	cmake --build $(BUILD) -j

demo: build
	sh scripts/demo.sh $(BUILD)/vok

test: build
	ctest --test-dir $(BUILD) --output-on-failure -LE slow

# Every test again, in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, where any report fails the test.
test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOK_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j4 -LE slow

# The slow tests, in the release build, showing the time and memory each
# step took (a file over 4 GiB: about 20 minutes, 115 MiB).
test-slow: build
	cmake -S . -B $(BUILD) -DVOK_SLOW_TESTS=ON
	cmake --build $(BUILD) -j
	ctest --test-dir $(BUILD) --verbose -L slow

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	DESTDIR="$(DESTDIR)" cmake -DMANIFEST=$(BUILD)/install_manifest.txt -P cmake/uninstall.cmake

package: build
	cmake --build $(BUILD) --target package

# Times vok against bzip2, bzip3, xz and zstd; writes bench/results/.
bench: build
	bash bench/run.sh $(BUILD)/vok

# Times the forward transform alone against divbwt, interleaved rounds
# (ROUNDS, default 7), pinned to CPU when given; data under $(BUILD)/.
ROUNDS ?= 7
CPU ?=
bench-transform: build
	bash bench/transform.sh $(BUILD) $(ROUNDS) $(CPU)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
