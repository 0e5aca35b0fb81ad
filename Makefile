# Humbird: `make run` builds and starts the program, `make test` runs the whole suite.
# Both install the Debian packages they need first (scripts/install-deps.sh).

BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build run test bench sanitize asan tsan install package clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Started from this folder, so that F1 finds HumbirdHlp.htm beside it.
run: build
	./$(BUILD)/bin/humbird

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	bash bench/run.sh $(BUILD)

# The suite under AddressSanitizer with UndefinedBehaviorSanitizer, then the engine,
# sound and application tests under ThreadSanitizer.
sanitize: asan tsan

asan: deps
	cmake -S . -B build-asan -DHUMBIRD_SANITIZE=address,undefined -DHUMBIRD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS) -LE 'no-asan'

tsan: deps
	cmake -S . -B build-tsan -DHUMBIRD_SANITIZE=thread -DHUMBIRD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && ctest --output-on-failure -j $(JOBS) -L 'tsan'

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) build-asan build-tsan
