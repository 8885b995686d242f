#pragma once

// What every benchmark on this desktop needs besides the tests' harness
// (child processes, xdotool, the recorder window, waiting and the clock) and
// the statistics of rhythm_figures.h.

#include <sys/time.h>

#include <string>
#include <vector>

#include "bench/rhythm_figures.h"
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

// This program, which also runs the measuring processes.
std::string selfPath();
// The program under measurement, as CMake built it.
std::string norvexPath();

}  // namespace norvex::bench
