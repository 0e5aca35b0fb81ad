# Humbird: `make run` builds and starts the program, `make test` runs the whole suite.
# Both install the Debian packages they need first (scripts/install-deps.sh): `make run`
# only what building and running the program needs, the other targets everything.

BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?=

# CMake's own progress lines are enough: no "Entering/Leaving directory" from the
# build tool's nested runs.
MAKEFLAGS += --no-print-directory

.PHONY: all deps run-deps configure-all build run test bench sanitize asan tsan fuzz soak soak-short restarts stop-load stop-bench install package clean

all: build

deps:
	@bash scripts/install-deps.sh

run-deps:
	@bash scripts/install-deps.sh run

# A new tree that `make run` alone configures is for the program only, its tests and
# benchmarks off, so that it needs only the program's packages; the first target that
# builds everything turns them on in such a tree (and only in such a tree: flags of your
# own stay).
PROGRAM_ONLY = $(BUILD)/program-only
ifeq ($(strip $(MAKECMDGOALS)),run)
$(BUILD)/CMakeCache.txt: | run-deps
	cmake -S . -B $(BUILD) -DHUMBIRD_TESTS=OFF -DHUMBIRD_BENCH=OFF $(CMAKE_FLAGS)
	@touch $(PROGRAM_ONLY)
else
$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
endif

configure-all: deps $(BUILD)/CMakeCache.txt
	@if [ -e $(PROGRAM_ONLY) ]; then \
	  cmake -S . -B $(BUILD) -DHUMBIRD_TESTS=ON -DHUMBIRD_BENCH=ON $(CMAKE_FLAGS) && rm -f $(PROGRAM_ONLY); \
	fi

build: configure-all
	cmake --build $(BUILD) -j $(JOBS)

# Only the program is built (the tests, fuzzers and benchmarks wait for `make test`),
# and it is started from this folder, so that F1 finds HumbirdHlp.htm beside it. When no
# file of the program's is newer than the program, the build tool is not asked at all:
# its check of every target the program is made of takes a second or more by itself.
PROGRAM = $(BUILD)/bin/humbird
PROGRAM_SOURCES := CMakeLists.txt $(shell find platform engine res ui -type f 2>/dev/null)
$(PROGRAM): $(PROGRAM_SOURCES) | run-deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target humbird
	@touch $@

run: run-deps $(PROGRAM)
	$(if $(filter /%,$(PROGRAM)),$(PROGRAM),./$(PROGRAM))

# A failed check that measures sound from a real server in real time (label realtime)
# is run up to twice more after the suite, with the same ctest arguments, each rerun
# printed with its reason: on a busy machine a sound server now and then misses a cycle
# of its graph (PipeWire's, for any client), which the check cannot tell from a dropout
# of the program's. A fault of the program fails every run; any other failed test, a
# window check too, fails the run and is never run again (scripts/run-tests.py).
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

# soak-short also runs the short restart soak on PipeWire (restarts_short_pipewire,
# about 50 s on a quiet machine, 60-70 s under a busy loop per core). A skip of a graph
# cycle or two there is the server's and is listed, not counted: a plain pw-play tone
# beside the program skips alike, now and then at the same moment as the program's
# (tests/soak/skips.py shows it), also where the graph dropped a late cycle's buffer and
# played the next beside the silence. Under a busy loop per core (restarts.py --load) 2 of
# 6 runs were clean: most of what is counted is frames the graph or the recorder lost
# while the program's calls were on time (3 or 4 cycles, or where the tone's frequency is
# not known), which the control tone has not yet shown. It runs the short restart soak on PulseAudio too
# (restarts_short_pulse, 45-55 s, 50-80 s under a busy loop per core): 16 runs in a
# row passed with no busy loop once quick level changes kept their glides over the
# output's rewinds; under a busy loop per core 6 of 7 passed, the other cut at 10 Hz
# during the twenty quick Downs (such a cut was once the ring's sound of a lap before,
# heard after a pump that had starved; not yet mended).
soak-short: build
	cd $(BUILD) && HUMBIRD_SOAK=1 $(RUN_TESTS) --reruns 4 -L soak -E '^soak_(pulse|pipewire)$$'

# Restarts as people make them, too long for the suite: Enter runs, slider runs, held
# keys, quick Play and Stop, low tones at 0 dB and -20 dB, on each of SERVERS; every
# step above the line and every dip below half the level, with its time. LOAD=1 adds a
# busy loop per core (tests/soak/restarts.py --load).
restarts: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target humbird
	/usr/bin/python3 tests/soak/restarts.py $(BUILD)/bin/humbird --servers $(SERVERS) $(if $(LOAD),--load)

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
# OWN_PRIORITY=1 leaves the servers at the priority they give themselves, as a desktop's.
CYCLES ?= 300
stop-bench: configure-all
	cmake --build $(BUILD) -j $(JOBS) --target stop_bench
	failed=0; for s in $$(echo $(SERVERS) | tr , ' '); do \
	    HUMBIRD_SOUND_SERVER=$$s /usr/bin/python3 tests/soak/stop_load.py $(if $(OWN_PRIORITY),--own-priority) --load $(BUILD)/bin/stop_bench --cycles $(CYCLES) $(if $(OUTPUT),--output $(OUTPUT)) || failed=1; \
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
