# make        build velmora (build/ci/src/velmora)
# make test   install what is missing, build, run every test
# make demo   install what is missing, build, and run the main job against velmora-service on this machine
# make windows  install the mingw-w64 cross compiler and wine when missing, and
#               build one static build/windows/src/velmora.exe (tests: scripts/windows-test)
# make sanitize    the whole suite under AddressSanitizer+UBSan, the concurrency tests under TSan
# make fuzz-smoke  every libFuzzer target for about 30 seconds (clang)
PRESET ?= ci

.PHONY: all deps build test demo clean windows sanitize fuzz-smoke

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

windows: deps
	@sh scripts/install-windows-deps
	cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/windows-toolchain.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DVELMORA_WERROR=ON -DVELMORA_BENCH=OFF >/dev/null
	cmake --build build/windows --target velmora

sanitize: deps
	bash scripts/sanitize

fuzz-smoke: deps
	bash scripts/fuzz-smoke

clean:
	rm -rf build
