# The two commands of the quick start. Each installs what is missing, configures and builds.
#   make play   play the game (a window where there is a display; headless otherwise)
#   make test   build and run every test (release, asan), the threaded ones under tsan, the fuzzers, and
#               the scenario suite under clang's undefined-behaviour checks
.PHONY: play test deps release asan tsan fuzz ubsan bench format clean

JOBS ?= $(shell nproc 2>/dev/null || echo 2)

deps:
	@./scripts/install-deps.sh

release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)

tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)

# Only what playing needs: the game, its window module and the baked data (no tests, no benchmarks).
play: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target canopy canopy_baked
	@./scripts/play.sh

fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)

# The undefined-behaviour pass (clang, float-to-integer casts included) over the scenario suite.
ubsan: deps
	@cmake --preset ubsan >/dev/null
	@cmake --build --preset ubsan -j $(JOBS)

test: release asan tsan fuzz ubsan
	@ctest --preset release -j $(JOBS)
	@ctest --preset asan -j $(JOBS)
	@ctest --preset tsan -j $(JOBS)
	@ctest --preset fuzz -j $(JOBS)
	@ctest --preset ubsan -j $(JOBS)

bench: release
	@./scripts/bench.sh

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	@rm -rf build
