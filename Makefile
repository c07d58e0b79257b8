# make        build velmora (build/ci/src/velmora)
# make test   install what is missing, build, run every test
# make demo   install what is missing, build, and run the main job against velmora-service on this machine
# make cluster-demo  the same with two velmora-service processes over a throwaway PostgreSQL behind nginx
#                    (scripts/cluster demo): deploys the example site through the balancer, then stops it all
# make install  build and install velmora and velmora-service under PREFIX (/usr/local), honouring DESTDIR
# make package  build/ci/velmora_<version>_amd64.deb (tests: scripts/package-test)
# make windows-zip  build/windows/velmora-<version>-windows-x86_64.zip
# make windows  install the mingw-w64 cross compiler and wine when missing, and
#               build one static build/windows/src/velmora.exe (tests: scripts/windows-test)
# make sanitize    the whole suite under AddressSanitizer+UBSan (the end-to-end cases: the release
#                  build's program against the ASan binaries), the concurrency tests under TSan
# make fuzz-smoke  every libFuzzer target for about 30 seconds (clang)
PRESET ?= ci
PREFIX ?= /usr/local

.PHONY: all deps build test demo cluster-demo clean windows windows-zip install package sanitize fuzz-smoke

all: build

deps:
	@sh scripts/install-deps

build: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET)

test: build
	ctest --preset $(PRESET)

demo: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) --target velmora-demo
	./build/$(PRESET)/demo/velmora-demo

cluster-demo: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) --target velmora velmora-service
	bash scripts/cluster demo build/$(PRESET)

windows: deps
	@sh scripts/install-deps windows
	cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/windows-toolchain.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DVELMORA_WERROR=ON -DVELMORA_BENCH=OFF >/dev/null
	cmake --build build/windows --target velmora

windows-zip: windows
	cd build/windows && cpack -G ZIP

install: build
	DESTDIR="$(DESTDIR)" cmake --install build/$(PRESET) --prefix $(PREFIX)

package: build
	@sh scripts/install-deps package
	cd build/$(PRESET) && cpack -G DEB

sanitize: deps
	cmake --preset ci >/dev/null
	cmake --build --preset ci --target e2e_test
	bash scripts/sanitize

fuzz-smoke: deps
	bash scripts/fuzz-smoke

clean:
	rm -rf build
