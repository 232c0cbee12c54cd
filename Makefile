# Front door over CMake: `make` installs what is missing, builds a release
# binary and shows it working; `make test` runs every test.
BUILD ?= build

.PHONY: all deps build demo test bench clean

all: demo

deps:
	@sh scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j

demo: build
	sh scripts/demo.sh $(BUILD)/vok

test: build
	ctest --test-dir $(BUILD) --output-on-failure

# Times vok against bzip2, bzip3, xz and zstd; writes bench/results/.
bench: build
	bash bench/run.sh $(BUILD)/vok

clean:
	rm -rf $(BUILD)
