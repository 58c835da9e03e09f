// The processor time of the whole process and of one thread, for telling a throttled or crowded
// process or thread from one that runs at will.
#pragma once

#include <chrono>
#include <ctime>

// A clock_gettime-shaped call: the system's, or a test's answer for it.
using ClockGetTime = int (*)(clockid_t, timespec*);

// The processor time that every thread of the process has used so far, user and system
// together; negative where the system does not tell (no such clock, or a sandbox refuses it).
// A system call on Linux and FreeBSD, since no vDSO serves a processor-time clock: a
// microsecond at most, once a pacing window.
std::chrono::nanoseconds processTime(ClockGetTime call = clock_gettime);

// The processor time that the calling thread has used so far; negative where the system does
// not tell. Exact on Linux for the calling thread, whose time the kernel brings up to date on
// the read.
std::chrono::nanoseconds threadTime(ClockGetTime call = clock_gettime);
