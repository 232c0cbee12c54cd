# Front door over CMake: `make` installs what is missing, builds a release
# binary and shows it working; `make test` runs every test.
BUILD ?= build

.PHONY: all deps build demo test clean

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

clean:
	rm -rf $(BUILD)
