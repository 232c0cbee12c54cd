# Front door over CMake: `make` installs what is missing, builds a release
# binary and shows it working; `make test` runs every test.
BUILD ?= build

SANITIZE_BUILD ?= build-sanitize

.PHONY: all deps build demo test test-sanitize test-slow clean

all: demo

deps:
	@sh scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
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

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
