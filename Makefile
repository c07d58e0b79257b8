# make        build velmora (build/ci/src/velmora)
# make test   install what is missing, build, run every test
# make demo   install what is missing, build, and run the main job against local fakes
PRESET ?= ci

.PHONY: all deps build test demo bench clean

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

clean:
	rm -rf build
