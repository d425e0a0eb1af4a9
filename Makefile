# Dravik: top-level driver. CMake + Ninja do the building; this file only
# strings the steps together.

BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_TSAN ?= build-tsan
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_SMOKE_SECONDS ?= 30
FUZZ_TARGETS = fuzz_asm fuzz_pl0 fuzz_media fuzz_cpu
# Inputs up to a full memory image (4096 cells of 3 bytes) and more.
FUZZ_FLAGS = -timeout=20 -rss_limit_mb=2048 -max_len=16384
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
PREFIX     ?= /usr/local
DESTDIR    ?=

export ASAN_OPTIONS ?= detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS ?= halt_on_error=1:second_deadlock_stack=1
export LSAN_OPTIONS ?= suppressions=$(CURDIR)/tests/data/lsan.supp:print_suppressions=0

.PHONY: all deps deps-test build run check install uninstall package vsix test test-plain test-asan \
        test-tsan test-fuzz fuzz-build bench screenshots pictures fuzz clean

all: build

# What building and running need; the test tier adds the test, sanitizer,
# fuzzing and benchmark tools.
deps:
	@./scripts/install-deps.sh build

deps-test:
	@./scripts/install-deps.sh test

$(BUILD)/build.ninja: | deps
	cmake -G Ninja -S . -B $(BUILD) $(CMAKE_ARGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The console finds its pictures and pages beside itself
# ($(BUILD)/share/dravik links to assets/), from any working folder.
run: build
	$(BUILD)/dravik

# PREFIX (default /usr/local) and DESTDIR as usual; `make uninstall` with
# the same DESTDIR removes what the last install put in place.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	DESTDIR="$(DESTDIR)" cmake --build $(BUILD) --target uninstall

# A Debian package, $(BUILD)/dravik_<version>_<arch>.deb, for
# `apt install ./dravik_*.deb`.
package: build vsix
	cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/dravik_*.deb

# The VS Code extension, $(BUILD)/dravik-<version>.vsix, packed with the
# stock packer (installed by the test tier from editors/vscode's lock file).
vsix: deps-test
	./scripts/make-vsix.sh $(BUILD)

# Powers on, assembles and runs the demonstration program under Xvfb and
# saves the three windows to $(BUILD)/screenshots; the run's media folder is
# a scratch one in the build folder.
screenshots: build deps-test
	rm -rf $(BUILD)/screenshots $(BUILD)/screenshots-media
	cd assets && XDG_DATA_HOME=$(CURDIR)/$(BUILD)/screenshots-media \
	  DRAVIK_SCREENSHOTS=$(CURDIR)/$(BUILD)/screenshots \
	  DRAVIK_DEMO_SOURCE=$(CURDIR)/assets/demo/hello.a \
	  ../scripts/with-xvfb.sh -s "-screen 0 1700x1200x24" ../$(BUILD)/dravik
	@ls $(BUILD)/screenshots

# The edit-and-test loop: the plain suites of one build tree.
check: test-plain

# Redraws the unit and knob pictures in assets/ from assets/src.
pictures: deps
	mkdir -p $(BUILD)
	c++ -O2 -std=c++20 assets/src/draw_pictures.cpp -o $(BUILD)/draw_pictures \
	  $$(wx-config --cxxflags --libs core,base)
	cd assets && ../$(BUILD)/draw_pictures

# Every test, once plainly, once under AddressSanitizer + UndefinedBehavior-
# Sanitizer, and the run-control tests under ThreadSanitizer. GUI tests need
# a display: a private Xvfb is started for them (scripts/with-xvfb.sh). Then every fuzz target over its
# committed corpus and a short fuzz of its own.
test: test-plain test-asan test-tsan test-fuzz

test-plain: deps-test
	cmake -G Ninja -S . -B $(BUILD) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	./scripts/with-xvfb.sh ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

test-asan: deps-test
	cmake -G Ninja -S . -B $(BUILD_ASAN) -DDRAVIK_SANITIZE=address -DDRAVIK_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug $(CMAKE_ARGS)
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	./scripts/with-xvfb.sh ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS) --timeout 900

test-tsan: deps-test
	cmake -G Ninja -S . -B $(BUILD_TSAN) -DDRAVIK_SANITIZE=thread -DDRAVIK_GUI=OFF -DDRAVIK_BENCH=OFF \
	  -DDRAVIK_TEST_SUITES="threads;dap" -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	cmake --build $(BUILD_TSAN) -j $(JOBS)
	ctest --test-dir $(BUILD_TSAN) --output-on-failure -j $(JOBS) --timeout 900

# The libFuzzer targets (clang, ASan+UBSan) in their own build. `make fuzz`
# runs each for FUZZ_SECONDS, one after the other, adding what it finds to
# $(BUILD_FUZZ)/corpus/<target> and writing crashes there too; the committed
# corpora in fuzz/corpus are read, never written.
fuzz-build: deps-test
	cmake -G Ninja -S . -B $(BUILD_FUZZ) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DDRAVIK_FUZZ=ON -DDRAVIK_GUI=OFF -DDRAVIK_TESTS=OFF -DDRAVIK_BENCH=OFF \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_FUZZ) -j $(JOBS)

fuzz: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(BUILD_FUZZ)/corpus/$$t $(BUILD_FUZZ)/crashes; \
	  echo "== $$t for $(FUZZ_SECONDS) s"; \
	  nice $(BUILD_FUZZ)/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) $(FUZZ_FLAGS) \
	    -dict=fuzz/$$t.dict -print_final_stats=1 \
	    -artifact_prefix=$(BUILD_FUZZ)/crashes/$$t- $(BUILD_FUZZ)/corpus/$$t fuzz/corpus/$$t || exit 1; \
	done

# Each target once over every committed input (the crash regressions among
# them), then FUZZ_SMOKE_SECONDS of new inputs into a throw-away corpus.
test-fuzz: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
	  echo "== $$t: corpus"; \
	  $(BUILD_FUZZ)/fuzz/$$t -runs=0 -timeout=20 fuzz/corpus/$$t || exit 1; \
	  echo "== $$t: $(FUZZ_SMOKE_SECONDS) s"; \
	  rm -rf $(BUILD_FUZZ)/smoke/$$t; mkdir -p $(BUILD_FUZZ)/smoke/$$t $(BUILD_FUZZ)/crashes; \
	  $(BUILD_FUZZ)/fuzz/$$t -max_total_time=$(FUZZ_SMOKE_SECONDS) $(FUZZ_FLAGS) \
	    -dict=fuzz/$$t.dict -artifact_prefix=$(BUILD_FUZZ)/crashes/$$t- \
	    $(BUILD_FUZZ)/smoke/$$t fuzz/corpus/$$t || exit 1; \
	done

bench: deps-test
	cmake -G Ninja -S . -B $(BUILD) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	@for b in $(BUILD)/bench/bench_*; do \
	  [ -x "$$b" ] || continue; \
	  echo "== $$(basename $$b)"; \
	  if [ "$${b##*/bench_gui}" != "$$b" ]; then ./scripts/with-xvfb.sh -s "-screen 0 2560x1600x24" $$b || exit 1; else $$b || exit 1; fi; \
	done

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TSAN) $(BUILD_FUZZ)
