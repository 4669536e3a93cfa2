# Two commands set everything up on a fresh Debian 12 machine (as root):
#   make run   - install what is missing, build, start the program on an embedded store
#   make test  - install what is missing, build, run the whole test suite
# The checks CI adds (.ci/run): make test-asan, make test-tsan, each in a build folder of its own.
BUILD ?= build
JOBS ?= $(shell nproc)
HOME_DIR ?= $(HOME)/.kelbra
# ON in CI: a compiler warning fails the build.
WERROR ?= OFF

PACKAGES = g++ cmake make pkg-config qt6-base-dev libgl-dev qt6-translations-l10n \
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-server firebird3.0-utils \
  libreoffice-calc-nogui libreoffice-dev \
  libquazip1-qt6-dev libuchardet-dev libssl-dev libxlsxwriter-dev libsodium-dev libchm-dev \
  libgtest-dev xvfb xauth acl lld \
  poppler-utils fonts-liberation2 fonts-dejavu-core

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = fuzz_xlsx fuzz_ods fuzz_xls fuzz_csv fuzz_mapping fuzz_script
FUZZ_PACKAGES = clang-14 libclang-rt-14-dev

.PHONY: deps build run test test-asan test-tsan fuzz clean

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  apt-get update -qq && apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELBRA_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./scripts/run.sh $(BUILD) $(HOME_DIR)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 900

# Sanitizer builds: -O1 and line tables only keep them quick to build and run; the benchmarks
# are left out (nothing runs them here); the Firebird client and engine, Qt and LibreOffice are
# not instrumented, and the suppressions in .ci/ name only their own frames.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
SAN_CMAKE = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELBRA_WERROR=$(WERROR) -DKELBRA_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
# The programs whose tests run threads of their own beside an attachment: the connection and
# its transactions (db), the option lock (options), the import writer and the price index
# loader (prices), concurrent ordering (ordering), the .xlsx check beside its reader (spreadsheet),
# the bounded queue between them (util). The price screens drive the same import writer and
# index loader, but Qt's own thread pool (uninstrumented) is reported there and not yet sorted
# out from ours: see docs/ARCHITECTURE.md, "Checks in CI".
TSAN_TESTS = db_tests options_tests prices_tests ordering_tests spreadsheet_excel_tests util_tests
# TSan's lock-order checker overflows on the embedded engine's nested locks (64 held at once),
# so it is off; races are still checked. A child forked by a library that starts threads
# before its exec is let live (die_after_fork=0).
SAN_ENV = QT_QPA_PLATFORM=offscreen \
  ASAN_OPTIONS=detect_leaks=1 \
  LSAN_OPTIONS=suppressions=$(abspath .ci/lsan.supp):print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:suppressions=$(abspath .ci/ubsan.supp) \
  TSAN_OPTIONS=suppressions=$(abspath .ci/tsan.supp):detect_deadlocks=0:die_after_fork=0:print_suppressions=0

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(SAN_CMAKE) "-DKELBRA_SANITIZE=address;undefined"
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(SAN_ENV) ctest --output-on-failure -j $(JOBS) --timeout 1800

test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) $(SAN_CMAKE) -DKELBRA_SANITIZE=thread
	# One program at a time, each with all the jobs: make given several goals at once builds
	# their shared libraries twice over in parallel and trips over its own files.
	for t in $(TSAN_TESTS); do cmake --build $(TSAN_BUILD) -j $(JOBS) --target $$t || exit 1; done
	cd $(TSAN_BUILD) && $(SAN_ENV) ctest --output-on-failure -j $(JOBS) --timeout 1800 \
	  -R '^($(subst $(eval) ,|,$(strip $(TSAN_TESTS))))$$'

# libFuzzer over the readers of outside input: a clang build of its own, seeds written by the
# tests (good and damaged files), each target run FUZZ_SECONDS; a finding stops with its input.
fuzz: build
	@missing=$$(for p in $(FUZZ_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  export DEBIAN_FRONTEND=noninteractive; apt-get update -qq && apt-get install -y -qq --no-install-recommends $$missing; \
	fi
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELBRA_FUZZ=ON -DKELBRA_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)
	rm -rf $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/findings
	mkdir -p $(FUZZ_BUILD)/findings $(addprefix $(FUZZ_BUILD)/corpus/,$(FUZZ_TARGETS))
	KELBRA_FUZZ_CORPUS=$(abspath $(FUZZ_BUILD))/corpus QT_QPA_PLATFORM=offscreen \
	  $(BUILD)/tests/prices/prices_tests --gtest_filter='HostileFiles.*'
	for t in $(FUZZ_TARGETS); do \
	  echo "== $$t"; \
	  QT_QPA_PLATFORM=offscreen LSAN_OPTIONS=suppressions=$(abspath fuzz/lsan.supp) $(FUZZ_BUILD)/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	    -max_len=262144 -artifact_prefix=$(abspath $(FUZZ_BUILD))/findings/$$t- -print_final_stats=1 \
	    $(FUZZ_BUILD)/corpus/$$t > $(FUZZ_BUILD)/$$t.log 2>&1 || { tail -n 60 $(FUZZ_BUILD)/$$t.log; exit 1; }; \
	  tail -n 12 $(FUZZ_BUILD)/$$t.log; \
	done

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
