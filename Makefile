# SPDX-License-Identifier: MIT
# Front door over CMake: `make` installs what is missing, builds a release
# binary and shows it working; `make test` (or `make check`) runs every test.
#   make install [PREFIX=/usr/local] [DESTDIR=]   installs what `make` built: vok, its manual
#                                                 page, bash completion, README, copyright, changelog;
#                                                 libvok (shared, static), vok.h, vok.pc, CMake
#                                                 package, vok(3)
#   make uninstall                                removes what the last install put in place
#   make package [VOK_MAINTAINER='Name <mail>']   builds build/vok_<version>_<arch>.deb and
#                                                 libvok0_..., libvok-dev_...
#   make dist                                     builds build/vok-<version>.tar.gz from git
#   make VOK_DIVBWT=ON BUILD=build-divbwt         sorts with libdivsufsort's divbwt instead
#   make test CORPUS=DIR                          the tests also check the files of DIR
BUILD ?= build
PREFIX ?= /usr/local
DESTDIR ?=
# A corpus is read only when given: each configure sets it or clears it.
CORPUS_SETTING = "-DVOK_CORPUS=$(if $(CORPUS),$(abspath $(CORPUS)))"
CONFIGURE = $(if $(VOK_MAINTAINER),"-DVOK_MAINTAINER=$(VOK_MAINTAINER)") \
            $(if $(VOK_DIVBWT),-DVOK_DIVBWT=$(VOK_DIVBWT)) $(CORPUS_SETTING)

SANITIZE_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
CHECK ?= yes
BENCH_CORE ?= 2

.PHONY: all deps build demo test check test-sanitize test-tsan test-slow install uninstall package dist \
        bench bench-stages bench-transform fuzz-short clean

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

check: test

# Every test again, in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, where any report fails the test.
test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOK_SANITIZE=ON $(CORPUS_SETTING)
	cmake --build $(SANITIZE_BUILD) -j
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j4 -LE slow

# The tests of the parallel paths (label "threads") in a clang build with
# ThreadSanitizer, where any report fails the test.
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVOK_TSAN=ON
	cmake --build $(TSAN_BUILD) -j8 --target thread_tests parallel_decompress_replay \
	  api_tests pvok vok encode_logical decode_logical
	ctest --test-dir $(TSAN_BUILD) --output-on-failure -j4 -L threads

# The slow tests, in the release build, showing the time and memory each
# step took (a file over 4 GiB: about 20 minutes, 115 MiB).
test-slow: build
	cmake -S . -B $(BUILD) -DVOK_SLOW_TESTS=ON
	cmake --build $(BUILD) -j
	ctest --test-dir $(BUILD) --verbose -L slow

# Installs what `make` built and nothing else: no configure, no build, so
# that `sudo make install` leaves the build folder as its owner had it. The
# records of the install (CMake's manifest, installed.sha256) are handed to
# that owner too. DESTDIR is made absolute, as the record keeps it.
install:
	@test -x $(BUILD)/vok -a -f $(BUILD)/cmake_install.cmake || \
	  { echo "Nothing to install: $(BUILD)/vok is not built; run make first (not as root)" >&2; exit 1; }
	DESTDIR="$(if $(DESTDIR),$(abspath $(DESTDIR)))" cmake --install $(BUILD) --prefix "$(PREFIX)"
	@if [ "$$(id -u)" = 0 ]; then \
	  chown --reference=$(BUILD) $(BUILD)/install_manifest.txt $(BUILD)/installed.sha256; fi
	@# Into the system itself: the loader's cache learns of libvok.so.0 now.
	@if [ "$$(id -u)" = 0 ] && [ -z "$(DESTDIR)" ] && command -v ldconfig >/dev/null; then \
	  echo ldconfig; ldconfig; fi

uninstall:
	cmake -DRECORD=$(BUILD)/installed.sha256 -P cmake/uninstall.cmake

package: build
	cmake --build $(BUILD) --target package

# The committed tree of HEAD, as git archive gives it (so never a build
# folder or an uncommitted change), with the commit's time inside for a
# reproducible package from the tarball.
VERSION = $(shell sed -n 's/^set(VOK_VERSION \(.*\))$$/\1/p' CMakeLists.txt)
dist:
	mkdir -p $(BUILD)
	git archive --format=tar.gz --prefix=vok-$(VERSION)/ -o $(BUILD)/vok-$(VERSION).tar.gz HEAD
	@echo "$(BUILD)/vok-$(VERSION).tar.gz"

# Every fuzz target for FUZZ_SECONDS each (default 30), built by clang in
# build-fuzz/; fails on the first finding. Longer runs: fuzz/README.md.
fuzz-short:
	sh scripts/fuzz-short.sh build-fuzz $(or $(FUZZ_SECONDS),30)

# Times vok against bzip2, bzip3, xz and zstd (about 22 minutes) and writes
# $(BUILD)/bench/, or with UPDATE=1 the committed bench/results/: back to
# back in interleaved rounds, then vok and bzip3 in COLD rounds of single
# runs, each after IDLE seconds of sleep (default 3 rounds, 5 s); then the
# threads on 100 MiB inputs, and the peers at equal thread counts (about 25
# minutes more; bench/threads.py), into $(BUILD)/bench/threads/.
#   QUICK=1 the two 20 MiB files, 3 rounds and 1 cold round, fewer threads
#   CORPUS=DIR also the files of DIR;  CPU=N pin to that core
bench: build
	CORPUS="$(CORPUS)" QUICK="$(QUICK)" UPDATE="$(UPDATE)" CPU="$(CPU)" RUNS="$(RUNS)" \
	COLD="$(COLD)" IDLE="$(IDLE)" RESULTS="$(BUILD)/bench" bash bench/run.sh $(BUILD)/vok
	python3 bench/threads.py --build $(BUILD) \
	  --out $(if $(UPDATE),bench/results/threads,$(BUILD)/bench/threads) \
	  $(if $(QUICK),--rounds 3 --threads 1,2,3 --peer-rounds 1)

# Checks that vok compresses every benchmark input to the same bytes as the
# build of commit 45605a5 (CHECK=no skips that, CHECK=only does only that),
# then times the encoder, the decoder and the inverse transform alone, and
# both programs, against that build, side by side on core BENCH_CORE, then
# both programs as single runs after IDLE seconds of sleep (COLD rounds,
# default 3, COLD=0 for none); REFERENCE=COMMIT compares with another commit.
bench-stages: build
	python3 bench/stages.py --build $(BUILD) $(if $(CORPUS),--corpus $(CORPUS)) --rounds $(or $(RUNS),7) \
	  --check $(CHECK) --core $(BENCH_CORE) $(if $(REFERENCE),--reference $(REFERENCE)) \
	  $(if $(COLD),--cold-rounds $(COLD)) $(if $(IDLE),--idle $(IDLE))

# Times the forward transform alone against divbwt, interleaved rounds
# (RUNS, default 7), pinned to core CPU when given; data under $(BUILD)/.
bench-transform: build
	CORPUS="$(CORPUS)" bash bench/transform.sh $(BUILD) $(or $(RUNS),7) $(CPU)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
