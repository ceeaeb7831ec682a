# Convenience wrapper around CMake/CTest. See README.md.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
SECONDS    ?= 60
PREFIX     ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all deps configure build test test-asan test-tsan fuzz run install bench demo demo-server screenshot clean

all: build

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBIRCHLOW_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD)
	ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir $(ASAN_BUILD) --output-on-failure

# Every test program that runs a second thread, under ThreadSanitizer: the
# listing worker (each window test that lists, the worker and the log pane
# alone), the message view's reading on a Qt Concurrent thread, the secret
# service's calls, the recording of seen ids off the GUI thread (the tray and
# every window that lists), and the scripted server's own thread beside the
# client.
# Qt itself is not built with it, so reports of accesses made inside Qt's
# libraries are suppressed (tests/tsan.supp); our own code is checked.
TSAN_TESTS = listing_tests pipelined_listing_tests log_pane_tests list_worker_tests message_view_tests \
	main_form_tests main_form_settings_tests header_listing_tests session_limits_tests security_window_tests \
	tls_window_tests dovecot_window_tests watch_window_tests keyring_tests integration_tests \
	fault_matrix_tests uid_store_tests check_command_tests tray_tests large_mailbox_tests remembered_tests \
	setup_window_tests
space := $(subst ,, )
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBIRCHLOW_TSAN=ON $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) --target $(TSAN_TESTS)
	TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
		ctest --test-dir $(TSAN_BUILD) -R '^($(subst $(space),|,$(strip $(TSAN_TESTS))))$$' --output-on-failure

# Fuzzes the component, then the message view's reading, for SECONDS seconds
# each (clang-14, libFuzzer, ASan, UBSan), starting from the seeds in
# fuzz/corpus and fuzz/mailview-corpus; new inputs and findings stay in
# $(FUZZ_BUILD).
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DBIRCHLOW_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14
	cmake --build $(FUZZ_BUILD) --target component_fuzz mailview_fuzz
	mkdir -p $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/mailview-corpus
	./$(FUZZ_BUILD)/fuzz/component_fuzz -max_total_time=$(SECONDS) -print_final_stats=1 \
		-artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus fuzz/corpus
	./$(FUZZ_BUILD)/fuzz/mailview_fuzz -max_total_time=$(SECONDS) -max_len=65536 -print_final_stats=1 \
		-artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/mailview-corpus fuzz/mailview-corpus

run: build
	./$(BUILD)/app/birchlow

# The program against a private Dovecot with sample mail; see scripts/demo.
demo: configure
	cmake --build $(BUILD) --target birchlow birchlow-demo-settings
	./scripts/demo $(BUILD)

# The demo server alone, until Ctrl-C (for `make run` or another client).
demo-server: deps
	./scripts/demo --server-only

# Drives the program under Xvfb through a whole session and remakes
# docs/screenshot.png; see scripts/screenshot.
screenshot: configure
	cmake --build $(BUILD) --target birchlow birchlow-demo-settings
	./scripts/screenshot --build $(BUILD) --output docs/screenshot.png

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench: build
	./$(BUILD)/bench/retr_bench
	./$(BUILD)/bench/show_bench
	./$(BUILD)/bench/grid_bench
	./$(BUILD)/bench/view_bench
	./$(BUILD)/bench/list_bench
	./$(BUILD)/bench/check_bench
	./$(BUILD)/bench/hostile_bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
