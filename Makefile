# The two commands of the README: `make run` and `make test`. Everything else supports them.
JOBS       ?= $(shell nproc)
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
WIN_BUILD  ?= build-win
FUZZ_SECONDS ?= 12
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test test-normal test-asan fuzz format screenshot bench clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/zizedide_zorodi

# A normal build and an ASan+UBSan build, both with warnings as errors, the Windows layer under Wine, then a
# short fuzz run.
test: deps
	@scripts/run-tests.sh "$(BUILD)" "$(ASAN_BUILD)" "$(FUZZ_BUILD)" "$(JOBS)" "$(FUZZ_SECONDS)" "$(WIN_BUILD)"

fuzz: deps
	@scripts/run-fuzz.sh "$(FUZZ_BUILD)" "$(JOBS)" "$(or $(SECONDS),60)"

bench: build
	$(BUILD)/bin/zorodi_bench
	$(BUILD)/bin/zorodi_bench_scheduler
	$(BUILD)/bin/zorodi_bench_import
	$(BUILD)/bin/zorodi_bench_imap
	QT_QPA_PLATFORM=offscreen $(BUILD)/bin/zorodi_bench_ui
	QT_QPA_PLATFORM=offscreen $(BUILD)/bin/zorodi_bench_dashboard
	QT_QPA_PLATFORM=offscreen $(BUILD)/bin/zorodi_bench_writes

screenshot: build
	QT_QPA_PLATFORM=offscreen $(BUILD)/bin/zorodi_screenshot docs/main-window.png --dashboard docs/dashboard-tab.png

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD)
