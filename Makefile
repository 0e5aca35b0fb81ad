# Humbird: `make run` builds and starts the program, `make test` runs the whole suite.
# Both install the Debian packages they need first (scripts/install-deps.sh).

BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?=

# CMake's own progress lines are enough: no "Entering/Leaving directory" from the
# build tool's nested runs.
MAKEFLAGS += --no-print-directory

.PHONY: all deps build run test bench sanitize asan tsan fuzz soak soak-short stop-load stop-bench install package clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Only the program is built (the tests, fuzzers and benchmarks wait for `make test`),
# and it is started from this folder, so that F1 finds HumbirdHlp.htm beside it.
run: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target humbird
	./$(BUILD)/bin/humbird

# A failed real-time check against a real sound server (labels sound-server, e2e,
# faults, soak) is run up to twice more after the suite, each rerun printed with its
# reason: on a busy machine a sound server now and then misses a cycle of its graph
# (PipeWire's, for any client), which the check cannot tell from a dropout of the
# program's. A fault of the program fails every run; any other failed test fails at
# once (scripts/run-tests.py).
RUN_TESTS = $(CURDIR)/scripts/run-tests.py

test: build
	cd $(BUILD) && $(RUN_TESTS) -j $(JOBS)

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	bash bench/run.sh $(BUILD)

# The suite under AddressSanitizer with UndefinedBehaviorSanitizer, leaks included, then
# the engine, sound and application tests under ThreadSanitizer. Qt and the system's
# libraries are not instrumented: what they keep for the process's life, and their
# own synchronisation, is named in the suppression files (tests/lsan.supp, tests/tsan.supp).
sanitize: asan tsan

SAN_FLAGS = -DHUMBIRD_BENCH=OFF -DHUMBIRD_HARDENING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_ENV = ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TSAN_ENV = TSAN_OPTIONS=suppressions=$(CURDIR)/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1

asan: deps
	cmake -S . -B build-asan -DHUMBIRD_SANITIZE=address,undefined $(SAN_FLAGS)
	cmake --build build-asan -j $(JOBS)
	cd build-asan && $(ASAN_ENV) $(RUN_TESTS) -j $(JOBS) -LE 'no-asan'

tsan: deps
	cmake -S . -B build-tsan -DHUMBIRD_SANITIZE=thread $(SAN_FLAGS)
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && $(TSAN_ENV) $(RUN_TESTS) -j $(JOBS) -L 'tsan'

# libFuzzer (clang) with ASan and UBSan over the frequency text reader, its correction
# and the stepped text: FUZZ_RUNS executions per fuzzer from the seed corpus.
FUZZ_RUNS ?= 200000
fuzz: deps
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DHUMBIRD_ONLY=tests/fuzz \
	  -DHUMBIRD_FUZZ_RUNS=$(FUZZ_RUNS) $(SAN_FLAGS)
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	cd build-fuzz && ctest --output-on-failure -j $(JOBS) -L fuzz

# Ten minutes of tone from the real binary with every core kept busy; the recording
# must show no gap. soak-short is the one-minute run CI makes. PipeWire on a busy
# machine now and then misses one graph cycle of a stream: pacat's showed 512 samples
# of exact silence, and humbird's two failures (2 of 58 one-minute PipeWire soaks
# here) fit the same.
# soak-short gives each soak up to four more runs; a failed one prints what it saw, each
# stretch of exact silence and whether its samples were lost or only late, and keeps
# its recording and the server's log among the artefacts.
soak: build
	cd $(BUILD) && HUMBIRD_SOAK=1 ctest --output-on-failure -L soak -E '^soak_short_'

soak-short: build
	cd $(BUILD) && HUMBIRD_SOAK=1 $(RUN_TESTS) --reruns 4 -L soak -E '^soak_(pulse|pipewire)$$'

# Stop under load: RUNS (50) Stops of the real binary on each of SERVERS with every core
# busy and the sound server at ordinary priority (SCHED_OTHER, nice 0); prints how many
# Stops lost their fade-out (a last millisecond at half the amplitude or more), the
# worst and the distribution, and keeps the worst run's recording in e2e-artifacts.
# A command under the same load: tests/soak/stop_load.py --load ctest -R NAME.
RUNS ?= 50
SERVERS ?= pulse,pipewire
stop-load: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target humbird
	/usr/bin/python3 tests/soak/stop_load.py $(BUILD)/bin/humbird --runs $(RUNS) --servers $(SERVERS)

# The same judgement, fast: CYCLES (300) Stops of the sound service alone on each of
# SERVERS (Play, 300 ms of tone, Stop, 200 ms of silence; bench/sound/stop_bench.cpp),
# under the same load, on the output the program picks there (PipeWire's native one on
# PipeWire), or on OUTPUT by name (OUTPUT=pulse: the PulseAudio protocol's on both).
CYCLES ?= 300
stop-bench: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target stop_bench
	failed=0; for s in $$(echo $(SERVERS) | tr , ' '); do \
	    HUMBIRD_SOUND_SERVER=$$s /usr/bin/python3 tests/soak/stop_load.py --load $(BUILD)/bin/stop_bench --cycles $(CYCLES) $(if $(OUTPUT),--output $(OUTPUT)) || failed=1; \
	done; exit $$failed

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# The package as Debian builds one: only what it holds (the program, the icons drawn from
# its XPM, the compressed man page and changelog), with Debian's hardening flags, which
# every optimised build carries; no test, fuzzer or benchmark is built for it.
package: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target humbird humbird_desktop_files
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz
