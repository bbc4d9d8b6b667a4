# Shortcuts; the scripts install what is missing and do the work.
.PHONY: run test test-m32 windows test-windows build bench fuzz package playground
run:
	scripts/run-main.sh
test:
	scripts/run-tests.sh
test-m32:
	scripts/run-tests-m32.sh
windows:
	scripts/run-tests-windows.sh --build-only
test-windows:
	scripts/run-tests-windows.sh
build:
	cmake -S . -B build -G Ninja && cmake --build build
# The Debian package, build/glitch-pack_<version>_<arch>.deb: apt install ./build/glitch-pack_*.deb
package: build
	cmake --build build --target package
bench: build
	cmake --build build --target bench
fuzz:
	scripts/fuzz-long.sh
# The browser playground, built into build-web/playground and served on 127.0.0.1 (PORT=8000).
PORT ?= 8000
playground:
	scripts/build-playground.sh
	node scripts/serve-playground.mjs build-web/playground $(PORT)
