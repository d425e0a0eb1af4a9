# Dravik: top-level driver. CMake + Ninja do the building; this file only
# strings the steps together.

BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_TSAN ?= build-tsan
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

export ASAN_OPTIONS ?= detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS ?= halt_on_error=1:second_deadlock_stack=1
export LSAN_OPTIONS ?= suppressions=$(CURDIR)/tests/data/lsan.supp:print_suppressions=0

.PHONY: all deps build run test test-plain test-asan test-tsan bench screenshots pictures fuzz clean

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -G Ninja -S . -B $(BUILD) $(CMAKE_ARGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The console finds its pictures and shipped pages in its working directory.
run: build
	cd assets && ../$(BUILD)/dravik

# Powers on, assembles and runs the demonstration program under Xvfb and
# saves the three windows to $(BUILD)/screenshots; the run's media folder is
# a scratch one in the build folder.
screenshots: build
	rm -rf $(BUILD)/screenshots $(BUILD)/screenshots-media
	cd assets && XDG_DATA_HOME=$(CURDIR)/$(BUILD)/screenshots-media \
	  DRAVIK_SCREENSHOTS=$(CURDIR)/$(BUILD)/screenshots \
	  DRAVIK_DEMO_SOURCE=$(CURDIR)/assets/demo/hello.a \
	  xvfb-run -a -s "-screen 0 1700x1200x24" ../$(BUILD)/dravik
	@ls $(BUILD)/screenshots

# Redraws the unit and knob pictures in assets/ from assets/src.
pictures: deps
	mkdir -p $(BUILD)
	c++ -O2 -std=c++20 assets/src/draw_pictures.cpp -o $(BUILD)/draw_pictures \
	  $$(wx-config --cxxflags --libs core,base)
	cd assets && ../$(BUILD)/draw_pictures

# Every test, once plainly, once under AddressSanitizer + UndefinedBehavior-
# Sanitizer, and the run-control tests under ThreadSanitizer. GUI tests need
# a display: Xvfb is started for them.
test: test-plain test-asan test-tsan

test-plain: build
	xvfb-run -a -s "-screen 0 1600x1200x24" \
	  ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

test-asan: deps
	cmake -G Ninja -S . -B $(BUILD_ASAN) -DDRAVIK_SANITIZE=address -DDRAVIK_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug $(CMAKE_ARGS)
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	xvfb-run -a -s "-screen 0 1600x1200x24" \
	  ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS) --timeout 900

test-tsan: deps
	cmake -G Ninja -S . -B $(BUILD_TSAN) -DDRAVIK_SANITIZE=thread -DDRAVIK_GUI=OFF -DDRAVIK_BENCH=OFF \
	  -DDRAVIK_TEST_SUITES=threads -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	cmake --build $(BUILD_TSAN) -j $(JOBS)
	ctest --test-dir $(BUILD_TSAN) --output-on-failure -j $(JOBS) --timeout 900

bench: build
	@for b in $(BUILD)/bench/bench_*; do \
	  [ -x "$$b" ] || continue; \
	  echo "== $$(basename $$b)"; \
	  if [ "$${b##*/bench_gui}" != "$$b" ]; then xvfb-run -a $$b || exit 1; else $$b || exit 1; fi; \
	done

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TSAN)
