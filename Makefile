# Two commands set everything up on a fresh Debian 12 machine (as root):
#   make run   - install what is missing, build, start the program on an embedded store
#   make test  - install what is missing, build, run the whole test suite
BUILD ?= build
JOBS ?= $(shell nproc)
HOME_DIR ?= $(HOME)/.kelbra

PACKAGES = g++ cmake make pkg-config qt6-base-dev libgl-dev qt6-translations-l10n \
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-server firebird3.0-utils \
  libreoffice-calc-nogui libreoffice-dev \
  libquazip1-qt6-dev libfreexl-dev libxlsxwriter-dev libsodium-dev libchm-dev \
  libgtest-dev xvfb xauth acl

.PHONY: deps build run test clean

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  apt-get update -qq && apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./scripts/run.sh $(BUILD) $(HOME_DIR)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 900

clean:
	rm -rf $(BUILD)
