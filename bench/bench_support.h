#pragma once

// What every benchmark needs besides the tests' harness (child processes,
// xdotool, the recorder window, waiting and the clock): statistics and the
// result lines that the driver collects.

#include <sys/time.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/clock.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/recorder_window.h"
#include "tests/support/wait.h"

namespace norvex::bench {

using namespace std::chrono_literals;
using test::ButtonEvent;
using test::ChildProcess;
using test::monotonicNs;
using test::ProcessOptions;
using test::RecorderWindow;
using test::runProgram;
using test::waitUntil;
using test::xdotool;

double secondsOf(const timeval& time);
// CPU seconds, user and system, of a process that has ended.
double cpuSecondsOf(const ChildProcess& process);

// The recorder as the benchmarks use it: it reports its events only at the end.
RecorderWindow startRecorder();
// Makes the recorder the active window with the pointer over its middle.
void focusRecorder(const RecorderWindow& recorder);

// Sorted copies, nearest-rank percentiles.
double percentile(std::vector<double> values, double p);
inline double median(const std::vector<double>& values) {
  return percentile(values, 50);
}

// "result <key> <value>": what a measuring process hands to the driver.
void printResult(const std::string& key, double value);

// This program, which also runs the measuring processes.
std::string selfPath();
// The program under measurement, as CMake built it.
std::string norvexPath();

}  // namespace norvex::bench
