# Entry points: `make run` starts Corvinel, `make test` runs the whole test suite.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build run test bench demo fuzz clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Corvinel runs with its program folder as working directory, where Pelvaro lives too,
# so both programs share clientes.json as they do when installed.
run: build
	cd $(BUILD)/bin && ./Corvinel

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build
	bash bench/run.sh $(BUILD)

demo: build
	bash scripts/demo.sh $(BUILD)

fuzz: deps
	bash scripts/fuzz.sh

clean:
	rm -rf $(BUILD)
