# Shortcuts for the two README commands.
.PHONY: run test deps build

deps:
	bash scripts/install-deps.sh

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default

run: build
	./build/default/app/norvex

test: deps
	bash scripts/test.sh
