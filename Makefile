# Tessaly: make build | run | test | bench | fuzz | check-threads
#   make test SANITIZE=1        ASan + UBSan build in build/asan
#   make test SANITIZE=thread   TSan build in build/tsan
#   make check-threads          the link and UDP services built by clang with its lock rules
#                               (thread-safety analysis) as errors, in build/threads
JOBS    ?= $(shell nproc)
GEN     := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

ifeq ($(SANITIZE),)
  BUILD ?= build
  SAN   :=
else ifeq ($(SANITIZE),thread)
  BUILD ?= build/tsan
  SAN   := thread
else
  BUILD ?= build/asan
  SAN   := address
endif

CTEST_ARGS ?=
XVFB := xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp"

.PHONY: setup configure build run test bench fuzz check-threads clean

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) $(GEN) -DSANITIZE=$(SAN) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@cd $(BUILD)/bin && ./Tessaly

test: build
	@cd $(BUILD) && $(XVFB) env TESSALY_SANITIZE=$(SAN) bash $(CURDIR)/scripts/run-tests.sh $(JOBS) $(CTEST_ARGS)

bench: SANITIZE=
bench: build
	@bash scripts/run-bench.sh $(BUILD)

fuzz:
	@bash scripts/setup.sh --fuzz
	@cmake -S . -B build/fuzz $(GEN) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTESSALY_FUZZ=ON -DTESSALY_BUILD_UI=OFF >/dev/null
	@cmake --build build/fuzz -j $(JOBS) --target fuzzers
	@bash scripts/run-fuzz.sh build/fuzz $(FUZZ_SECONDS)

check-threads:
	@bash scripts/setup.sh --threads
	@cmake -S . -B build/threads $(GEN) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTESSALY_BUILD_UI=OFF -DTESSALY_CHECK_THREADS=ON >/dev/null
	@cmake --build build/threads -j $(JOBS) --target Quaylink tessaly_net Ondrova

clean:
	rm -rf build
